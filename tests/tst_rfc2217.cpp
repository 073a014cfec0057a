// The telnet COM-PORT client over bytes: the negotiation with a server, case by case, the data
// bytes in both directions, and the server's answers to the line settings; the controls, a new
// rate and the modem lines, and what the server answers and notifies of them; the codec's calls
// around the client.
#include <QTest>

#include "serial/netport.h"
#include "serial/rfc2217.h"

Q_DECLARE_METATYPE(ComPortSettings)
Q_DECLARE_METATYPE(Rfc2217Client::ControlAnswer)

namespace {

using C = Rfc2217Client;

// Takes ints so that command constants, characters and numbers can stand in one list. Each is
// narrowed to one byte, so 0xFF becomes the byte 255 whether char is signed or not.
QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray bytes;
    for (const int value : values)
        bytes += char(value);
    return bytes;
}

// The client's first requests: binary both ways and the COM-PORT option.
const QByteArray kOpening = Bytes(
    {C::kIac, C::kWill, C::kBinary, C::kIac, C::kDo, C::kBinary, C::kIac, C::kWill, C::kComPort});

// In the order baud rate, data bits, parity, stop bits, with the codes that go on the wire. The
// rate travels as four bytes, high byte first: 0x00002580 is 9600.
const ComPortSettings k9600N81{9600, 8, 1, 1};

// The four SET requests for 9600 N 8 1.
const QByteArray kSettings9600 =
    Bytes({C::kIac, C::kSb, C::kComPort, 1, 0, 0,       0x25,   0x80, C::kIac, C::kSe,  //
           C::kIac, C::kSb, C::kComPort, 2, 8, C::kIac, C::kSe,                         //
           C::kIac, C::kSb, C::kComPort, 3, 1, C::kIac, C::kSe,                         //
           C::kIac, C::kSb, C::kComPort, 4, 1, C::kIac, C::kSe});

// A server that agreed to everything the client asked.
Rfc2217Client Agreed() {
    // A new client already has its opening requests queued, so the first TakeReplies drops those
    // and the second drops the four SET requests that the agreement sets off. A test gets a client
    // with nothing left to send. The length 9 is three commands of three bytes and must follow any
    // change to the list.
    Rfc2217Client client(k9600N81);
    client.TakeReplies();
    client.Receive(Bytes({C::kIac, C::kDo, C::kBinary, C::kIac, C::kWill, C::kBinary, C::kIac,
                          C::kDo, C::kComPort})
                       .constData(),
                   9);
    client.TakeReplies();
    return client;
}

// A COM-PORT subnegotiation as it goes over the line, its value bytes given doubled where 0xFF.
QByteArray ComPort(std::initializer_list<int> commandAndValue) {
    return Bytes({C::kIac, C::kSb, C::kComPort}) + Bytes(commandAndValue) +
           Bytes({C::kIac, C::kSe});
}

using Control = Rfc2217Client::Control;
using Answer = Rfc2217Client::ControlAnswer;

void Ask(Rfc2217Client& client, const QList<int>& controls) {
    for (const int control : controls)
        client.SetControl(Control(control));
}

}  // namespace

class Rfc2217Test : public QObject {
    Q_OBJECT
private slots:
    void negotiation_data();
    void negotiation();
    void splitAnywhereGivesTheSameResult();
    void dataBytesBothWays_data();
    void dataBytesBothWays();
    void answers_data();
    void answers();
    void aSettingByteOf255IsDoubled();
    void givingUpOnAFarEndThatDoesNotAgree_data();
    void givingUpOnAFarEndThatDoesNotAgree();
    void requestsWithoutReadingTheAnswers_data();
    void requestsWithoutReadingTheAnswers();
    void controlsSentExactly_data();
    void controlsSentExactly();
    void baudRatesSentExactly_data();
    void baudRatesSentExactly();
    void watchingTheModemLines();
    void requestsWaitForAgreement();
    void controlAnswers_data();
    void controlAnswers();
    void modemState_data();
    void modemState();
    void codecWakesTheTransmitterAndReportsAnswers();
};

void Rfc2217Test::negotiation_data() {
    QTest::addColumn<QByteArray>("fromServer");
    QTest::addColumn<QByteArray>("replies");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("binaryIn");
    QTest::addColumn<bool>("binaryOut");
    QTest::addColumn<bool>("comPort");

    QTest::addRow("nothing yet") << QByteArray() << kOpening << QByteArray() << false << false
                                 << false;
    // What ser2net 4.3 sends on a telnet(rfc2217) accepter, in its order.
    QTest::addRow("as ser2net answers")
        << Bytes({C::kIac,  C::kWill, 3,        C::kIac,  C::kDo,  3,       C::kIac,
                  C::kWill, 1,        C::kIac,  C::kDont, 1,       C::kIac, C::kDo,
                  0,        C::kIac,  C::kWill, 0,        C::kIac, C::kDo,  44})
        << kOpening + Bytes({C::kIac, C::kDo, 3, C::kIac, C::kWont, 3, C::kIac, C::kDont, 1}) +
               kSettings9600
        << QByteArray() << true << true << true;
    QTest::addRow("agreement to a request gets no answer")
        << Bytes({C::kIac, C::kDo, 0, C::kIac, C::kWill, 0}) << kOpening << QByteArray() << true
        << true << false;
    QTest::addRow("a repeated agreement gets no answer")
        << Bytes(
               {C::kIac, C::kWill, 0, C::kIac, C::kWill, 0, C::kIac, C::kDo, 0, C::kIac, C::kDo, 0})
        << kOpening << QByteArray() << true << true << false;
    QTest::addRow("refusals of requests get no answer")
        << Bytes({C::kIac, C::kWont, 0, C::kIac, C::kDont, 0, C::kIac, C::kDont, 44}) << kOpening
        << QByteArray() << false << false << false;
    QTest::addRow("an option taken back is let go")
        << Bytes({C::kIac, C::kWill, 0, C::kIac, C::kWont, 0, C::kIac, C::kDo, 0, C::kIac, C::kDont,
                  0})
        << kOpening + Bytes({C::kIac, C::kDont, 0, C::kIac, C::kWont, 0}) << QByteArray() << false
        << false << false;
    QTest::addRow("unknown options are refused once each")
        << Bytes({C::kIac, C::kDo, 24, C::kIac, C::kWill, 31, C::kIac, C::kWont, 24})
        << kOpening + Bytes({C::kIac, C::kWont, 24, C::kIac, C::kDont, 31}) << QByteArray() << false
        << false << false;
    QTest::addRow("offered binary after a refusal is taken")
        << Bytes({C::kIac, C::kWont, 0, C::kIac, C::kWill, 0})
        << kOpening + Bytes({C::kIac, C::kDo, 0}) << QByteArray() << true << false << false;
    QTest::addRow("COM-PORT asked for by the server sends the settings")
        << Bytes({C::kIac, C::kDont, 44, C::kIac, C::kDo, 44})
        << kOpening + Bytes({C::kIac, C::kWill, 44}) + kSettings9600 << QByteArray() << false
        << false << true;
    QTest::addRow("commands without options and other subnegotiations are left out")
        << Bytes({'a', C::kIac, 241, 'b', C::kIac, 249, C::kIac, C::kSb, 24, 1, C::kIac, C::kIac,
                  C::kIac, C::kSe, 'c'})
        << kOpening << QByteArray("abc") << false << false << false;
    QTest::addRow("COM-PORT asked for twice sends the settings once")
        << Bytes({C::kIac, C::kDo, 44, C::kIac, C::kDo, 44}) << kOpening + kSettings9600
        << QByteArray() << false << false << true;
    // Whether a NUL after a CR is dropped depends on the server's direction alone, as it is when
    // the NUL comes.
    QTest::addRow("binary from the server alone: CR NUL is data")
        << Bytes({C::kIac, C::kWill, 0, C::kIac, C::kDont, 0, '\r', 0}) << kOpening
        << Bytes({'\r', 0}) << true << false << false;
    QTest::addRow("binary from the server between CR and NUL: the NUL is data")
        << Bytes({'\r', C::kIac, C::kWill, 0, 0}) << kOpening << Bytes({'\r', 0}) << true << false
        << false;
    // Inside a subnegotiation only IAC IAC and IAC SE belong to it; any other command ends it.
    QTest::addRow("a subnegotiation cut by another leaves no data")
        << Bytes({C::kIac, C::kSb, 44, C::kIac, C::kSb, 44, 101, 0, 0, 0x25, 0x80, C::kIac, C::kSe})
        << kOpening << QByteArray() << false << false << false;
    QTest::addRow("a subnegotiation cut by a request: the request counts")
        << Bytes({C::kIac, C::kSb, 44, 101, 1, 2, C::kIac, C::kDo, 0}) << kOpening << QByteArray()
        << false << true << false;
    QTest::addRow("doubled 0xFF is one data byte")
        << Bytes({C::kIac, C::kIac, 'x', C::kIac, C::kIac}) << kOpening << Bytes({0xFF, 'x', 0xFF})
        << false << false << false;
}

void Rfc2217Test::negotiation() {
    QFETCH(QByteArray, fromServer);
    Rfc2217Client client(k9600N81);
    const QByteArray received = client.Receive(fromServer.constData(), fromServer.size());
    QFETCH(QByteArray, replies);
    QCOMPARE(client.TakeReplies(), replies);
    QFETCH(QByteArray, data);
    QCOMPARE(received, data);
    QFETCH(bool, binaryIn);
    QCOMPARE(client.BinaryIn(), binaryIn);
    QFETCH(bool, binaryOut);
    QCOMPARE(client.BinaryOut(), binaryOut);
    QFETCH(bool, comPort);
    QCOMPARE(client.ComPortAgreed(), comPort);
    // Taking the replies empties the queue; otherwise a caller would send them twice.
    QVERIFY(client.TakeReplies().isEmpty());
}

// Bytes arrive as the network cuts them: every sequence may be split between two reads.
void Rfc2217Test::splitAnywhereGivesTheSameResult() {
    // Binary is agreed at the start, so both CR NUL pairs stay as two data bytes. The rate answer
    // 00 01 C2 00 is 65536 + 194 * 256 = 115200.
    const QByteArray stream =
        Bytes({C::kIac, C::kWill, 0,       'a',    '\r', 0,       C::kIac, C::kIac, C::kIac,
               C::kDo,  44,       C::kIac, C::kSb, 44,   101,     0,       1,       0xC2,
               0,       C::kIac,  C::kSe,  '\r',   0,    C::kIac, C::kIac, 'z'});
    Rfc2217Client whole(k9600N81);
    const QByteArray wholeData = whole.Receive(stream.constData(), stream.size());
    const QByteArray wholeReplies = whole.TakeReplies();
    // Makes sure that the uncut stream was understood; without it, the comparisons below would
    // also pass if every client missed the answer.
    QCOMPARE(whole.Answered().baudRate, 115200u);
    // Both parts hold at least one byte, so each cut falls inside the stream, between IAC and its
    // command or within the rate as well.
    for (qsizetype split = 1; split < stream.size(); ++split) {
        Rfc2217Client parts(k9600N81);
        QByteArray data = parts.Receive(stream.constData(), split);
        data += parts.Receive(stream.constData() + split, stream.size() - split);
        QCOMPARE(data, wholeData);
        QCOMPARE(parts.TakeReplies(), wholeReplies);
        QCOMPARE(parts.Answered(), whole.Answered());
    }
}

void Rfc2217Test::dataBytesBothWays_data() {
    QTest::addColumn<bool>("binary");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("line");  // as the client sends it, and the server sends it back
    QTest::addRow("binary") << true << Bytes({'\r', 0, '\r', '\n', 0xFF, 0xFF, 'a'})
                            << Bytes({'\r', 0, '\r', '\n', 0xFF, 0xFF, 0xFF, 0xFF, 'a'});
    // Each CR gains a NUL and the data's own NUL follows it, so CR NUL becomes CR NUL NUL. The
    // receiver must drop exactly one NUL after a CR.
    QTest::addRow("not binary") << false << Bytes({'\r', 0, '\r', '\n', 0xFF, '\r'})
                                << Bytes({'\r', 0, 0, '\r', 0, '\n', 0xFF, 0xFF, '\r', 0});
}

// Whatever the data, the line carries it whole: 0xFF doubled, and while not binary a CR as CR NUL.
void Rfc2217Test::dataBytesBothWays() {
    QFETCH(bool, binary);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, line);
    // A client that has heard nothing from a server is not binary in either direction. Both flags
    // have to match here, since the same client encodes and then decodes.
    Rfc2217Client client = binary ? Agreed() : Rfc2217Client(k9600N81);
    QCOMPARE(client.Transmit(data), line);
    QCOMPARE(client.Receive(line.constData(), line.size()), data);
    QByteArray everyByte;
    for (int byte = 0; byte < 256; ++byte)
        everyByte += char(byte);
    // Adds the neighbours that the plain run of 0 to 255 lacks: CR before CR, CR before a NUL of
    // the data, and CR as the last byte.
    everyByte += Bytes({'\r', '\r', 0, 0xFF, '\r'});
    const QByteArray sent = client.Transmit(everyByte);
    QCOMPARE(client.Receive(sent.constData(), sent.size()), everyByte);
}

void Rfc2217Test::answers_data() {
    QTest::addColumn<ComPortSettings>("requested");
    QTest::addColumn<QByteArray>("fromServer");
    QTest::addColumn<ComPortSettings>("answered");
    QTest::addRow("all four") << k9600N81
                              << Bytes({C::kIac, C::kSb,  44,     101,     0,      0,  0x25,
                                        0x80,    C::kIac, C::kSe, C::kIac, C::kSb, 44, 102,
                                        7,       C::kIac, C::kSe, C::kIac, C::kSb, 44, 103,
                                        3,       C::kIac, C::kSe, C::kIac, C::kSb, 44, 104,
                                        3,       C::kIac, C::kSe})
                              << ComPortSettings{9600, 7, 3, 3};
    QTest::addRow("a doubled 0xFF inside a value")
        << k9600N81 << Bytes({C::kIac, C::kSb, 44, 101, 0, 0, C::kIac, C::kIac, 0, C::kIac, C::kSe})
        << ComPortSettings{0xFF00, 0, 0, 0};
    QTest::addRow("a value of the wrong length is left aside")
        << k9600N81 << Bytes({C::kIac, C::kSb, 44, 101, 0, 0x25, 0x80, C::kIac, C::kSe})
        << ComPortSettings{};
    QTest::addRow("a request's own code is no answer")
        << k9600N81 << Bytes({C::kIac, C::kSb, 44, 2, 7, C::kIac, C::kSe}) << ComPortSettings{};
    QTest::addRow("cut short by another subnegotiation, which is read")
        << k9600N81
        << Bytes({C::kIac, C::kSb, 44, C::kIac, C::kSb, 44, 101, 0, 0, 0x25, 0x80, C::kIac, C::kSe})
        << ComPortSettings{9600, 0, 0, 0};
    QTest::addRow("cut short by another command")
        << k9600N81 << Bytes({C::kIac, C::kSb, 44, 102, 7, C::kIac, C::kWill, 0, 'x'})
        << ComPortSettings{};
}

void Rfc2217Test::answers() {
    QFETCH(ComPortSettings, requested);
    QFETCH(QByteArray, fromServer);
    Rfc2217Client client(requested);
    // No DO 44 comes first: the client records answers even before COM-PORT is agreed. The
    // returned data and the replies are not checked here.
    client.Receive(fromServer.constData(), fromServer.size());
    QFETCH(ComPortSettings, answered);
    QCOMPARE(client.Answered(), answered);
}

// A value byte 0xFF in a request goes out doubled, as inside any subnegotiation.
void Rfc2217Test::aSettingByteOf255IsDoubled() {
    Rfc2217Client client({255, 8, 1, 1});
    client.TakeReplies();
    client.Receive(Bytes({C::kIac, C::kDo, 44}).constData(), 3);
    QCOMPARE(client.TakeReplies().left(11),
             Bytes({C::kIac, C::kSb, 44, 1, 0, 0, 0, 0xFF, 0xFF, C::kIac, C::kSe}));
}

void Rfc2217Test::givingUpOnAFarEndThatDoesNotAgree_data() {
    QTest::addColumn<QByteArray>("fromServer");
    QTest::addColumn<bool>("givenUp");
    QTest::addRow("silent") << QByteArray() << true;
    QTest::addRow("binary agreed, COM-PORT not yet")
        << Bytes({C::kIac, C::kDo, 0, C::kIac, C::kWill, 0}) << true;
    QTest::addRow("COM-PORT refused") << Bytes({C::kIac, C::kDont, 44}) << true;
    QTest::addRow("COM-PORT agreed") << Bytes({C::kIac, C::kDo, 44}) << false;
}

// Given up on, the client sends nothing more of the negotiation, also where a request would have
// called for an answer, and still reads the data; a far end that agreed is not given up on.
void Rfc2217Test::givingUpOnAFarEndThatDoesNotAgree() {
    QFETCH(QByteArray, fromServer);
    QFETCH(bool, givenUp);
    Rfc2217Client client(k9600N81);
    client.Receive(fromServer.constData(), fromServer.size());
    client.TakeReplies();
    client.GiveUpUnlessAgreed();
    QCOMPARE(client.NegotiationEnded(),
             givenUp ? Rfc2217Client::Ended::NotAgreed : Rfc2217Client::Ended::No);
    // What a device that echoes sends back of the client's opening, a refused option, and data.
    const QByteArray later = kOpening + Bytes({C::kIac, C::kDo, 24, 'o', 'k'});
    QCOMPARE(client.Receive(later.constData(), later.size()), QByteArray("ok"));
    QCOMPARE(client.TakeReplies(),
             givenUp ? QByteArray() : Bytes({C::kIac, C::kDont, 44, C::kIac, C::kWont, 24}));
    QVERIFY(client.ReadsOn());
}

void Rfc2217Test::requestsWithoutReadingTheAnswers_data() {
    QByteArray everyOption;
    for (int option = 0; option < 256; ++option)
        everyOption += Bytes({C::kIac, C::kWill, option, C::kIac, C::kDo, option});
    const QByteArray comPortOnAndOff = Bytes({C::kIac, C::kDo, 44, C::kIac, C::kDont, 44});
    QTest::addColumn<QByteArray>("requests");
    QTest::addColumn<int>("times");
    QTest::addColumn<bool>("answersRead");  // taken after each time
    QTest::addColumn<bool>("stopped");
    QTest::addRow("every option offered once") << everyOption << 1 << false << false;
    QTest::addRow("every option offered again and again") << everyOption << 200 << false << true;
    QTest::addRow("COM-PORT on and off again and again")
        << comPortOnAndOff << 20000 << false << true;
    QTest::addRow("COM-PORT on and off again and again, answers read")
        << comPortOnAndOff << 20000 << true << false;
}

// A server that asks and asks without reading the answers is stopped before the waiting replies
// outgrow their bound: nothing more is answered, and nothing more read, data included. One that
// reads them may ask as often as it likes.
void Rfc2217Test::requestsWithoutReadingTheAnswers() {
    QFETCH(QByteArray, requests);
    QFETCH(int, times);
    QFETCH(bool, answersRead);
    QFETCH(bool, stopped);
    Rfc2217Client client(k9600N81);
    for (int time = 0; time < times; ++time) {
        client.Receive(requests.constData(), requests.size());
        if (answersRead)
            client.TakeReplies();
    }
    QCOMPARE(client.NegotiationEnded(),
             stopped ? Rfc2217Client::Ended::RepliesUnread : Rfc2217Client::Ended::No);
    QCOMPARE(client.ReadsOn(), !stopped);
    QVERIFY(client.TakeReplies().size() <= Rfc2217Client::kMostWaitingReplies);
    const QByteArray later = Bytes({C::kIac, C::kDo, 24, 'o', 'k'});
    QCOMPARE(client.Receive(later.constData(), later.size()),
             stopped ? QByteArray() : QByteArray("ok"));
    QCOMPARE(client.TakeReplies(), stopped ? QByteArray() : Bytes({C::kIac, C::kWont, 24}));
}

void Rfc2217Test::controlsSentExactly_data() {
    QTest::addColumn<QList<int>>("controls");
    QTest::addColumn<QByteArray>("sent");
    QTest::addRow("no flow control") << QList<int>{1} << ComPort({5, 1});
    QTest::addRow("XON/XOFF") << QList<int>{2} << ComPort({5, 2});
    QTest::addRow("hardware flow control") << QList<int>{3} << ComPort({5, 3});
    QTest::addRow("break on") << QList<int>{5} << ComPort({5, 5});
    QTest::addRow("break off") << QList<int>{6} << ComPort({5, 6});
    QTest::addRow("DTR on") << QList<int>{8} << ComPort({5, 8});
    QTest::addRow("DTR off") << QList<int>{9} << ComPort({5, 9});
    QTest::addRow("RTS on") << QList<int>{11} << ComPort({5, 11});
    QTest::addRow("RTS off") << QList<int>{12} << ComPort({5, 12});
    QTest::addRow("each in the order asked, the same one again too")
        << QList<int>{8, 5, 6, 8}
        << ComPort({5, 8}) + ComPort({5, 5}) + ComPort({5, 6}) + ComPort({5, 8});
    // The codes that ask for a state, and ones of no control, would read their answer as taken.
    QTest::addRow("requests of a state and other codes are not sent")
        << QList<int>{0, 4, 7, 10, 13, 14, 17, 19, 255} << QByteArray();
}

// Agreed, each control goes out at once as SET-CONTROL with its code.
void Rfc2217Test::controlsSentExactly() {
    QFETCH(QList<int>, controls);
    QFETCH(QByteArray, sent);
    Rfc2217Client client = Agreed();
    Ask(client, controls);
    QCOMPARE(client.TakeReplies(), sent);
    if (!controls.isEmpty())
        QCOMPARE(client.ControlAnswered(Control(controls.last())),
                 sent.isEmpty() ? Answer::NotAsked : Answer::Waiting);
}

void Rfc2217Test::baudRatesSentExactly_data() {
    QTest::addColumn<uint>("rate");
    QTest::addColumn<QByteArray>("sent");
    QTest::addRow("115200") << 115200u << ComPort({1, 0, 0x01, 0xC2, 0x00});
    QTest::addRow("250000, off the usual list") << 250000u << ComPort({1, 0, 0x03, 0xD0, 0x90});
    QTest::addRow("12000000") << 12000000u << ComPort({1, 0, 0xB7, 0x1B, 0x00});
    QTest::addRow("0xFF bytes doubled")
        << 0x00FF00FFu << ComPort({1, 0, C::kIac, C::kIac, 0, C::kIac, C::kIac});
    QTest::addRow("the largest") << 0xFFFFFFFFu
                                 << ComPort({1, C::kIac, C::kIac, C::kIac, C::kIac, C::kIac,
                                             C::kIac, C::kIac, C::kIac});
    QTest::addRow("0 asks for the far port's rate") << 0u << ComPort({1, 0, 0, 0, 0});
}

// Agreed, a new rate goes out at once, any 32-bit one; the rate answered is 0 again until the
// server answers the new one, here with another.
void Rfc2217Test::baudRatesSentExactly() {
    QFETCH(uint, rate);
    QFETCH(QByteArray, sent);
    Rfc2217Client client = Agreed();
    const QByteArray answer9600 = ComPort({101, 0, 0, 0x25, 0x80});
    client.Receive(answer9600.constData(), answer9600.size());
    QCOMPARE(client.Answered().baudRate, 9600u);
    client.SetBaudRate(rate);
    QCOMPARE(client.TakeReplies(), sent);
    QCOMPARE(client.Requested().baudRate, rate);
    QCOMPARE(client.Answered().baudRate, 0u);
    const QByteArray answer = sent.replace(3, 1, Bytes({101}));  // the server echoes the rate
    client.Receive(answer.constData(), answer.size());
    QCOMPARE(client.Answered().baudRate, rate);
}

// The mask of every line and every change is 255, doubled inside the subnegotiation.
void Rfc2217Test::watchingTheModemLines() {
    Rfc2217Client client = Agreed();
    client.WatchModemLines();
    QCOMPARE(client.TakeReplies(),
             Bytes({C::kIac, C::kSb, 44, 11, C::kIac, C::kIac, C::kIac, C::kSe}));
    QVERIFY(!client.ModemState());
}

// Asked before the server agrees, nothing goes out but the opening; the agreement sends the
// settings with the new rate, then the last control of each kind and the mask. A server that
// takes COM-PORT back and agrees anew gets them all again; one that never agreed, none.
void Rfc2217Test::requestsWaitForAgreement() {
    const QByteArray doComPort = Bytes({C::kIac, C::kDo, 44});
    const QByteArray afresh = Bytes({C::kIac, C::kDont, 44, C::kIac, C::kDo, 44});
    const QByteArray asked = ComPort({1, 0, 0x03, 0xD0, 0x90}) + kSettings9600.sliced(10) +
                             ComPort({5, 2}) + ComPort({5, 6}) + ComPort({5, 9}) +
                             ComPort({5, 11}) +
                             Bytes({C::kIac, C::kSb, 44, 11, C::kIac, C::kIac, C::kIac, C::kSe});
    const auto askEverything = [](Rfc2217Client& client) {
        client.SetControl(Control::DtrOn);
        client.SetControl(Control::HardwareFlowControl);
        client.SetControl(Control::BreakOn);
        client.SetControl(Control::RtsOn);
        client.SetControl(Control::DtrOff);
        client.SetControl(Control::XonXoffFlowControl);
        client.SetControl(Control::BreakOff);
        client.SetBaudRate(250000);
        client.WatchModemLines();
    };

    Rfc2217Client client(k9600N81);
    askEverything(client);
    QCOMPARE(client.TakeReplies(), kOpening);
    QCOMPARE(client.ControlAnswered(Control::DtrOff), Answer::Waiting);
    QCOMPARE(client.ControlAnswered(Control::DtrOn), Answer::NotAsked);
    client.Receive(doComPort.constData(), doComPort.size());
    QCOMPARE(client.TakeReplies(), asked);
    client.Receive(afresh.constData(), afresh.size());
    QCOMPARE(client.TakeReplies(), Bytes({C::kIac, C::kWont, 44, C::kIac, C::kWill, 44}) + asked);

    Rfc2217Client givenUp(k9600N81);
    givenUp.TakeReplies();
    givenUp.GiveUpUnlessAgreed();
    askEverything(givenUp);
    givenUp.Receive(doComPort.constData(), doComPort.size());
    QVERIFY(givenUp.TakeReplies().isEmpty());
    QCOMPARE(givenUp.ControlAnswered(Control::DtrOff), Answer::Waiting);
}

void Rfc2217Test::controlAnswers_data() {
    QTest::addColumn<QList<int>>("asked");
    QTest::addColumn<QByteArray>("fromServer");
    QTest::addColumn<int>("control");  // the one looked at
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<int>("last");  // the state last answered for its kind
    QTest::addColumn<int>("answersRead");
    QTest::addColumn<bool>("refused");  // taken for a refusal, to be told the user
    QTest::addRow("DTR on, taken")
        << QList<int>{8} << ComPort({105, 8}) << 8 << Answer::Taken << 8 << 1 << false;
    QTest::addRow("DTR on, refused")
        << QList<int>{8} << ComPort({105, 9}) << 8 << Answer::Refused << 9 << 1 << true;
    QTest::addRow("DTR on, not answered yet")
        << QList<int>{8} << QByteArray() << 8 << Answer::Waiting << 0 << 0 << false;
    // ser2net on a pty answers a request of the DTR state with that request's own code.
    QTest::addRow("DTR on, answered with the request of its state")
        << QList<int>{8} << ComPort({105, 7}) << 8 << Answer::Refused << 7 << 1 << false;
    QTest::addRow("XON/XOFF, taken")
        << QList<int>{2} << ComPort({105, 2}) << 2 << Answer::Taken << 2 << 1 << false;
    QTest::addRow("hardware flow control, refused with none")
        << QList<int>{3} << ComPort({105, 1}) << 3 << Answer::Refused << 1 << 1 << true;
    QTest::addRow("outbound DSR flow control is of the flow control's kind")
        << QList<int>{1} << ComPort({105, 19}) << 1 << Answer::Refused << 19 << 1 << true;
    // As ser2net on a pty answers any break request.
    QTest::addRow("break off, answered as on")
        << QList<int>{6} << ComPort({105, 5}) << 6 << Answer::Refused << 5 << 1 << false;
    QTest::addRow("break on, answered as off")
        << QList<int>{5} << ComPort({105, 6}) << 5 << Answer::Refused << 6 << 1 << true;
    QTest::addRow("flow control answered with the request of its state")
        << QList<int>{3} << ComPort({105, 0}) << 3 << Answer::Refused << 0 << 1 << false;
    QTest::addRow("RTS off, refused")
        << QList<int>{12} << ComPort({105, 11}) << 12 << Answer::Refused << 11 << 1 << true;
    QTest::addRow("RTS off, taken")
        << QList<int>{12} << ComPort({105, 12}) << 12 << Answer::Taken << 12 << 1 << false;
    QTest::addRow("an answer of another kind leaves it waiting")
        << QList<int>{8} << ComPort({105, 11}) << 8 << Answer::Waiting << 0 << 1 << false;
    QTest::addRow("inbound flow control is no kind asked for")
        << QList<int>{1} << ComPort({105, 14}) << 1 << Answer::Waiting << 0 << 1 << false;
    QTest::addRow("on and off, the first answered: waiting for the second")
        << QList<int>{8, 9} << ComPort({105, 8}) << 9 << Answer::Waiting << 8 << 1 << false;
    QTest::addRow("on and off, both answered")
        << QList<int>{8, 9} << ComPort({105, 8}) + ComPort({105, 9}) << 9 << Answer::Taken << 9 << 2
        << false;
    QTest::addRow("on and off, the second refused")
        << QList<int>{8, 9} << ComPort({105, 8}) + ComPort({105, 8}) << 9 << Answer::Refused << 8
        << 2 << true;
    QTest::addRow("one asked before another of its kind is no longer asked")
        << QList<int>{8, 9} << ComPort({105, 8}) + ComPort({105, 9}) << 8 << Answer::NotAsked << 9
        << 2 << false;
    QTest::addRow("an answer before any request is kept")
        << QList<int>{} << ComPort({105, 11}) << 11 << Answer::NotAsked << 11 << 1 << false;
    QTest::addRow("an answer of the wrong length is left aside")
        << QList<int>{8} << ComPort({105, 8, 8}) << 8 << Answer::Waiting << 0 << 0 << false;
    QTest::addRow("a request's own code is no answer")
        << QList<int>{8} << ComPort({5, 8}) << 8 << Answer::Waiting << 0 << 0 << false;
    QTest::addRow("cut short by another command")
        << QList<int>{8} << Bytes({C::kIac, C::kSb, 44, 105, 8, C::kIac, C::kWill, 0}) << 8
        << Answer::Waiting << 0 << 0 << false;
}

// Each answer counts for the oldest request of its kind not yet answered, and the last request
// of a kind is taken or refused by its own answer; the bytes may come cut anywhere. Only another
// state of the kind is a refusal the user is told of.
void Rfc2217Test::controlAnswers() {
    QFETCH(QList<int>, asked);
    QFETCH(QByteArray, fromServer);
    QFETCH(int, control);
    QFETCH(Answer, answer);
    QFETCH(int, last);
    QFETCH(int, answersRead);
    QFETCH(bool, refused);
    for (qsizetype split = 0; split <= fromServer.size(); ++split) {
        Rfc2217Client client = Agreed();
        Ask(client, asked);
        client.Receive(fromServer.constData(), split);
        client.Receive(fromServer.constData() + split, fromServer.size() - split);
        QCOMPARE(client.ControlAnswered(Control(control)), answer);
        QCOMPARE(client.LastControlAnswer(Control(control)), std::uint8_t(last));
        QCOMPARE(client.AnswersRead(), std::uint32_t(answersRead));
        QCOMPARE(client.ControlRefused(Control(control)), refused);
    }
}

void Rfc2217Test::modemState_data() {
    QTest::addColumn<QByteArray>("fromServer");
    QTest::addColumn<int>("state");  // -1: none notified
    QTest::addColumn<int>("changes");
    QTest::addColumn<int>("answersRead");
    QTest::addRow("none yet") << QByteArray() << -1 << 0 << 0;
    // What ser2net sends on a pty as it agrees to COM-PORT and on each mask: no line is on.
    QTest::addRow("as ser2net on a pty") << ComPort({107, 0}) << 0 << 0 << 1;
    QTest::addRow("CTS and DCD on, CTS changed") << ComPort({107, 0x91}) << 0x91 << 0x01 << 1;
    QTest::addRow("DSR on and changed, RI on") << ComPort({107, 0x62}) << 0x62 << 0x02 << 1;
    QTest::addRow("every bit: 0xFF doubled")
        << ComPort({107, C::kIac, C::kIac}) << 0xFF << 0x0F << 1;
    QTest::addRow("the last one's lines, the changes of all of them")
        << ComPort({107, 0x31}) + Bytes({'a'}) + ComPort({107, 0x88}) + ComPort({107, 0x04}) << 0x04
        << 0x0D << 3;
    QTest::addRow("among the answers to the settings")
        << ComPort({101, 0, 0, 0x25, 0x80}) + ComPort({107, 0x30}) + ComPort({102, 8}) << 0x30 << 0
        << 3;
    QTest::addRow("a notification of the wrong length is left aside")
        << ComPort({107, 0x10, 0x10}) + ComPort({107}) << -1 << 0 << 0;
    QTest::addRow("a request's own code is no notification") << ComPort({7, 0x11}) << -1 << 0 << 0;
    QTest::addRow("the answer to the mask is no notification")
        << ComPort({111, C::kIac, C::kIac}) << -1 << 0 << 0;
    QTest::addRow("cut short by another subnegotiation, which is read")
        << Bytes({C::kIac, C::kSb, 44, 107, C::kIac, C::kSb, 44, 107, 0x20, C::kIac, C::kSe})
        << 0x20 << 0 << 1;
}

// The notified modem state, cut anywhere between two reads; the changes are taken once.
void Rfc2217Test::modemState() {
    QFETCH(QByteArray, fromServer);
    QFETCH(int, state);
    QFETCH(int, changes);
    QFETCH(int, answersRead);
    for (qsizetype split = 0; split <= fromServer.size(); ++split) {
        Rfc2217Client client = Agreed();
        client.WatchModemLines();
        client.TakeReplies();
        QByteArray data = client.Receive(fromServer.constData(), split);
        data += client.Receive(fromServer.constData() + split, fromServer.size() - split);
        QCOMPARE(data, QByteArray(fromServer.contains('a') ? "a" : ""));
        QCOMPARE(client.ModemState().has_value(), state >= 0);
        if (state >= 0)
            QCOMPARE(*client.ModemState(), std::uint8_t(state));
        QCOMPARE(client.TakeModemChanges(), std::uint8_t(changes));
        QCOMPARE(client.TakeModemChanges(), std::uint8_t(0));
        QCOMPARE(client.AnswersRead(), std::uint32_t(answersRead));
        QVERIFY(client.TakeReplies().isEmpty());
    }
}

// The main thread's requests wake the transmitter as the receiver's replies do; every answer and
// notification the receiver reads reports a change, data alone none.
void Rfc2217Test::codecWakesTheTransmitterAndReportsAnswers() {
    Rfc2217Codec codec(k9600N81);
    int wakes = 0;
    int changes = 0;
    codec.RepliesQueued = [&wakes] { ++wakes; };
    codec.Changed = [&changes] { ++changes; };
    QCOMPARE(codec.TakeReplies(), kOpening);
    codec.SetControl(Control::DtrOn);  // held for the agreement
    QCOMPARE(wakes, 0);
    const QByteArray agree = Bytes({C::kIac, C::kDo, 44, C::kIac, C::kDo, 0, C::kIac, C::kWill, 0});
    QVERIFY(codec.FromLine(agree.constData(), agree.size()).isEmpty());
    QCOMPARE(wakes, 1);
    QCOMPARE(changes, 0);
    QCOMPARE(codec.TakeReplies(), kSettings9600 + ComPort({5, 8}));
    codec.SetControl(Control::RtsOff);
    codec.SetBaudRate(57600);
    codec.WatchModemLines();
    QCOMPARE(wakes, 4);
    QCOMPARE(codec.TakeReplies(),
             ComPort({5, 12}) + ComPort({1, 0, 0, 0xE1, 0}) +
                 Bytes({C::kIac, C::kSb, 44, 11, C::kIac, C::kIac, C::kIac, C::kSe}));
    QCOMPARE(codec.Requested().baudRate, 57600u);
    const QByteArray answers = ComPort({105, 8}) + ComPort({105, 11}) + ComPort({107, 0xB1});
    QCOMPARE(codec.FromLine(answers.constData(), answers.size()), QByteArray());
    QCOMPARE(changes, 1);
    QCOMPARE(codec.FromLine("ok", 2), QByteArray("ok"));
    QCOMPARE(changes, 1);
    QCOMPARE(wakes, 4);
    QCOMPARE(codec.ControlAnswered(Control::DtrOn), Answer::Taken);
    QCOMPARE(codec.ControlAnswered(Control::RtsOff), Answer::Refused);
    QCOMPARE(codec.LastControlAnswer(Control::RtsOff), std::uint8_t(11));
    QCOMPARE(codec.ModemState(), std::optional<std::uint8_t>(0xB1));
    QCOMPARE(codec.TakeModemChanges(), std::uint8_t(0x01));
}

// The client needs no window, so the tests run on a QCoreApplication and work without a display.
QTEST_GUILESS_MAIN(Rfc2217Test)
#include "tst_rfc2217.moc"
