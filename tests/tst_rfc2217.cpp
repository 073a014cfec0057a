// The telnet COM-PORT client over bytes: the negotiation with a server, case by case, the data
// bytes in both directions, and the server's answers to the line settings.
#include <QTest>

#include "serial/rfc2217.h"

Q_DECLARE_METATYPE(ComPortSettings)

namespace {

using C = Rfc2217Client;

QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray bytes;
    for (const int value : values)
        bytes += char(value);
    return bytes;
}

// The client's first requests: binary both ways and the COM-PORT option.
const QByteArray kOpening = Bytes(
    {C::kIac, C::kWill, C::kBinary, C::kIac, C::kDo, C::kBinary, C::kIac, C::kWill, C::kComPort});

const ComPortSettings k9600N81{9600, 8, 1, 1};

// The four SET requests for 9600 N 8 1.
const QByteArray kSettings9600 =
    Bytes({C::kIac, C::kSb, C::kComPort, 1, 0, 0,       0x25,   0x80, C::kIac, C::kSe,  //
           C::kIac, C::kSb, C::kComPort, 2, 8, C::kIac, C::kSe,                         //
           C::kIac, C::kSb, C::kComPort, 3, 1, C::kIac, C::kSe,                         //
           C::kIac, C::kSb, C::kComPort, 4, 1, C::kIac, C::kSe});

// A server that agreed to everything the client asked.
Rfc2217Client Agreed() {
    Rfc2217Client client(k9600N81);
    client.TakeReplies();
    client.Receive(Bytes({C::kIac, C::kDo, C::kBinary, C::kIac, C::kWill, C::kBinary, C::kIac,
                          C::kDo, C::kComPort})
                       .constData(),
                   9);
    client.TakeReplies();
    return client;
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
    QVERIFY(client.TakeReplies().isEmpty());
}

// Bytes arrive as the network cuts them: every sequence may be split between two reads.
void Rfc2217Test::splitAnywhereGivesTheSameResult() {
    const QByteArray stream =
        Bytes({C::kIac, C::kWill, 0,       'a',    '\r', 0,       C::kIac, C::kIac, C::kIac,
               C::kDo,  44,       C::kIac, C::kSb, 44,   101,     0,       1,       0xC2,
               0,       C::kIac,  C::kSe,  '\r',   0,    C::kIac, C::kIac, 'z'});
    Rfc2217Client whole(k9600N81);
    const QByteArray wholeData = whole.Receive(stream.constData(), stream.size());
    const QByteArray wholeReplies = whole.TakeReplies();
    QCOMPARE(whole.Answered().baudRate, 115200u);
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
    QTest::addRow("not binary") << false << Bytes({'\r', 0, '\r', '\n', 0xFF, '\r'})
                                << Bytes({'\r', 0, 0, '\r', 0, '\n', 0xFF, 0xFF, '\r', 0});
}

// Whatever the data, the line carries it whole: 0xFF doubled, and while not binary a CR as CR NUL.
void Rfc2217Test::dataBytesBothWays() {
    QFETCH(bool, binary);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, line);
    Rfc2217Client client = binary ? Agreed() : Rfc2217Client(k9600N81);
    QCOMPARE(client.Transmit(data), line);
    QCOMPARE(client.Receive(line.constData(), line.size()), data);
    QByteArray everyByte;
    for (int byte = 0; byte < 256; ++byte)
        everyByte += char(byte);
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

QTEST_GUILESS_MAIN(Rfc2217Test)
#include "tst_rfc2217.moc"
