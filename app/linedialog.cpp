/*
 * Edits the line settings of several ports through one set of controls, holding a copy of the
 * choices for each port. The constructor loads the copies from the settings and keeps a second set
 * as read; Show puts one port's copy into the controls and Take checks the controls and puts them
 * back. Changing the port or pressing OK goes through Take first, so text that does not read keeps
 * the user on the port it belongs to. Nothing reaches the settings file until Save, which compares
 * the two sets and writes the differences.
 */
#include "app/linedialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/inifile.h"
#include "platform/messagebox.h"
#include "settings/linecontrol.h"

namespace {

// The range is set before Show gives the box a value, since a spin box holds 0 to 99 by default
// and cuts what lies outside. The delays pass 0 as the low end, so no delay is allowed; a pulse or
// a break passes 1.
QSpinBox* Milliseconds(QWidget* parent, const QString& name, int low) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(name);
    box->setRange(low, settings::kMostLineMilliseconds);
    box->setSuffix(QStringLiteral(" ms"));
    return box;
}

// Tells whether two RS-485 choices would be stored alike. Empty means the driver's mode is left
// alone, which is not the same as a value with enabled false, that turns it off.
bool SameRs485(const std::optional<platform::Rs485Settings>& a,
               const std::optional<platform::Rs485Settings>& b) {
    // With one side empty the two differ, with both empty they are equal. Past this line both hold
    // a value and can be dereferenced.
    if (!a || !b)
        return a.has_value() == b.has_value();
    return a->enabled == b->enabled && a->rtsHighOnSend == b->rtsHighOnSend &&
           a->delayBeforeSendMs == b->delayBeforeSendMs &&
           a->delayAfterSendMs == b->delayAfterSendMs;
}

// Save writes a port's control when this returns false, so a field added to LineControl has to be
// compared here too, or a change to it alone is never saved.
bool SameControl(const platform::LineControl& a, const platform::LineControl& b) {
    return a.flow == b.flow && a.customBaudRate == b.customBaudRate && a.dtr == b.dtr &&
           a.rts == b.rts && SameRs485(a.rs485, b.rs485);
}

// The order of the items matters: Show and Take work with their indexes, not their texts.
QComboBox* Choices(QWidget* parent, const QString& name, const QStringList& items) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->addItems(items);
    return box;
}

}  // namespace

LineDialog::LineDialog(platform::IniFile* file, const QString& portName, QWidget* parent)
    : QDialog(parent), settings_(file) {
    setObjectName(QStringLiteral("LineDialog"));
    setWindowTitle(QStringLiteral("Line Settings"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    // Filled in port order, so that an item's index is also the index into ports_ and read_.
    ForPort = Choices(this, QStringLiteral("ForPort"), {});
    for (int port = 0; port < kPorts; ++port)
        ForPort->addItem(settings::PortName(port));
    form->addRow(QStringLiteral("Port"), ForPort);
    BaudRate = new QLineEdit(this);
    BaudRate->setObjectName(QStringLiteral("BaudRate"));
    BaudRate->setPlaceholderText(QStringLiteral("the list's rate"));
    form->addRow(QStringLiteral("Baud rate not in the list"), BaudRate);
    // The index is cast to and from platform::FlowControl, so these items must stand in the order
    // of its values.
    FlowControl =
        Choices(this, QStringLiteral("FlowControl"),
                {QStringLiteral("None"), QStringLiteral("RTS/CTS"), QStringLiteral("XON/XOFF")});
    form->addRow(QStringLiteral("Flow control"), FlowControl);
    DtrAtOpen =
        Choices(this, QStringLiteral("DtrAtOpen"), {QStringLiteral("On"), QStringLiteral("Off")});
    form->addRow(QStringLiteral("DTR at open"), DtrAtOpen);
    RtsAtOpen =
        Choices(this, QStringLiteral("RtsAtOpen"), {QStringLiteral("On"), QStringLiteral("Off")});
    form->addRow(QStringLiteral("RTS at open"), RtsAtOpen);
    Rs485 = Choices(
        this, QStringLiteral("Rs485"),
        {QStringLiteral("As the driver has it"), QStringLiteral("On"), QStringLiteral("Off")});
    form->addRow(QStringLiteral("RS-485"), Rs485);
    Rs485RtsOnSend = new QCheckBox(QStringLiteral("RTS high while sending"), this);
    Rs485RtsOnSend->setObjectName(QStringLiteral("Rs485RtsOnSend"));
    form->addRow(QString(), Rs485RtsOnSend);
    Rs485DelayBefore = Milliseconds(this, QStringLiteral("Rs485DelayBefore"), 0);
    form->addRow(QStringLiteral("Delay before send"), Rs485DelayBefore);
    Rs485DelayAfter = Milliseconds(this, QStringLiteral("Rs485DelayAfter"), 0);
    form->addRow(QStringLiteral("Delay after send"), Rs485DelayAfter);
    PulseLength = Milliseconds(this, QStringLiteral("PulseLength"), 1);
    form->addRow(QStringLiteral("DTR or RTS pulse"), PulseLength);
    BreakLength = Milliseconds(this, QStringLiteral("BreakLength"), 1);
    form->addRow(QStringLiteral("Break"), BreakLength);
    ResetSequence = new QLineEdit(this);
    ResetSequence->setObjectName(QStringLiteral("ResetSequence"));
    const QString standard = settings::FormatResetSequence(settings::DefaultResetSequence());
    ResetSequence->setPlaceholderText(standard);
    ResetSequence->setToolTip(
        QStringLiteral("The steps of Line / Reset Device, apart by \";\": each sets DTR and RTS "
                       "(1 raised, 0 lowered) and holds them for its time; the last stays.\n"
                       "Empty: %1")
            .arg(standard));
    // Wide enough for a reset into a bootloader, three steps.
    ResetSequence->setMinimumWidth(ResetSequence->fontMetrics().horizontalAdvance(QStringLiteral(
                                       "dtr=0 rts=1 100ms; dtr=1 rts=0 50ms; dtr=0 rts=0")) +
                                   16);
    form->addRow(QStringLiteral("Reset Device steps"), ResetSequence);
    auto* note = new QLabel(QStringLiteral("The line takes effect when the port is next opened; "
                                           "a pulse, a break or a reset when next asked for."),
                            this);
    note->setWordWrap(true);
    layout->addWidget(note);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Goes to the override, so that the port on screen is taken before the dialog closes; Cancel
    // skips that step.
    connect(buttons, &QDialogButtonBox::accepted, this, &LineDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // All ports are loaded at once, so changing between them never reads the file again and keeps
    // edits made to a port left earlier.
    for (int port = 0; port < kPorts; ++port) {
        PortChoices& choices = ports_[port];
        choices.control = settings::ReadLineControl(settings_, settings::PortName(port));
        if (choices.control.rs485)
            choices.rs485 = *choices.control.rs485;
        choices.pulse = settings::ReadPulseMilliseconds(settings_, settings::PortName(port));
        choices.breakLength = settings::ReadBreakMilliseconds(settings_, settings::PortName(port));
        // Shown as the file has it, even when it is no sequence: the user puts it right.
        const settings::Setting reset = settings::LineResetSequence(settings::PortName(port));
        choices.resetText = settings_ ? settings::Read(*settings_, reset) : reset.fallback;
        if (choices.resetText.trimmed().isEmpty())
            choices.resetText = reset.fallback;
        // An error leaves resetRead false. Such a port, if it is never taken, keeps its text in
        // the file, because Save passes over a sequence that was not read.
        const settings::ParsedSteps steps = settings::ParseResetSequence(choices.resetText);
        choices.reset = steps.steps;
        choices.resetRead = steps.error.isEmpty();
    }
    // Copied after the loop and before a Take can change ports_; later, Save measures changes
    // against this copy.
    read_ = ports_;
    // findText gives -1 for a name not in the list, and the first port is shown instead.
    const int first = ForPort->findText(portName);
    shown_ = first >= 0 ? first : 0;
    ForPort->setCurrentIndex(shown_);
    Show(shown_);
    // Both connections come after the first Show, so choosing the starting port above does not run
    // Take on controls that are still blank.
    connect(Rs485, &QComboBox::currentIndexChanged, this, &LineDialog::EnableRs485);
    connect(ForPort, &QComboBox::currentIndexChanged, this, [this](int port) {
        // Setting the index back after a failed Take raises this signal again; returning here
        // keeps the same error box from coming up twice.
        if (port == shown_)
            return;
        // The controls still hold the port being left, so they are taken before Show overwrites
        // them.
        if (!Take(shown_)) {
            ForPort->setCurrentIndex(shown_);  // the rate is put right first
            return;
        }
        shown_ = port;
        Show(port);
    });
}

void LineDialog::Show(int port) {
    const PortChoices& choices = ports_[port];
    const platform::LineControl& control = choices.control;
    BaudRate->setText(control.customBaudRate > 0 ? QString::number(control.customBaudRate)
                                                 : QString());
    FlowControl->setCurrentIndex(int(control.flow));
    DtrAtOpen->setCurrentIndex(control.dtr ? 0 : 1);
    RtsAtOpen->setCurrentIndex(control.rts ? 0 : 1);
    // Three states in one box: no value is 0, enabled is 1, disabled is 2. Take turns them back
    // the same way.
    Rs485->setCurrentIndex(!control.rs485 ? 0 : control.rs485->enabled ? 1 : 2);
    Rs485RtsOnSend->setChecked(choices.rs485.rtsHighOnSend);
    Rs485DelayBefore->setValue(choices.rs485.delayBeforeSendMs);
    Rs485DelayAfter->setValue(choices.rs485.delayAfterSendMs);
    PulseLength->setValue(choices.pulse);
    BreakLength->setValue(choices.breakLength);
    ResetSequence->setText(choices.resetText);
    // setText leaves the cursor at the end, which would scroll a long sequence to its last steps.
    ResetSequence->setCursorPosition(0);
    // Called directly because setCurrentIndex sends no signal when the index stays the same, and
    // during construction nothing is connected yet.
    EnableRs485();
}

// Disabled fields keep their values, and Take still reads them, so switching RS-485 off and on
// again loses no delay.
void LineDialog::EnableRs485() {
    const bool on = Rs485->currentIndex() == 1;
    Rs485RtsOnSend->setEnabled(on);
    Rs485DelayBefore->setEnabled(on);
    Rs485DelayAfter->setEnabled(on);
}

// Both texts are checked before the first assignment to the port's choices, so a false return
// leaves them as they were.
bool LineDialog::Take(int port) {
    PortChoices& choices = ports_[port];
    platform::LineControl& control = choices.control;
    const QString rate = BaudRate->text().trimmed();
    // An empty field counts as valid and gives 0, which Show turns back into an empty field. Text
    // such as "96x0", or a number too large for an int such as 3000000000, makes toInt clear ok.
    bool ok = rate.isEmpty();
    const int value = ok ? 0 : rate.toInt(&ok);
    if (!ok || value < 0 || value > settings::kMostBaudRate) {
        platform::MessageBox(QStringLiteral("%1 is no baud rate: give a whole number of bits per "
                                            "second, 1 to %2, or nothing for the list's rate.")
                                 .arg(rate)
                                 .arg(settings::kMostBaudRate),
                             windowTitle(), platform::Buttons::Ok);
        BaudRate->setFocus();
        return false;
    }
    // An empty field becomes the default sequence written out, so the port shows those steps when
    // it is next chosen.
    const QString resetText = ResetSequence->text().trimmed().isEmpty()
                                  ? settings::FormatResetSequence(settings::DefaultResetSequence())
                                  : ResetSequence->text();
    const settings::ParsedSteps reset = settings::ParseResetSequence(resetText);
    // The box names the port by its index and not by the current item, since ForPort already
    // stands on the new port when Take runs for a change of port.
    if (!reset.error.isEmpty()) {
        platform::MessageBox(
            QStringLiteral("%1's Reset Device steps \"%2\" cannot be run: %3.\n\nEach step sets "
                           "both lines and holds them for its time, the steps apart by \";\", "
                           "as in: %4")
                .arg(ForPort->itemText(port), resetText.trimmed(), reset.error,
                     settings::FormatResetSequence(settings::DefaultResetSequence())),
            windowTitle(), platform::Buttons::Ok);
        ResetSequence->setFocus();
        return false;
    }
    choices.resetText = resetText;
    choices.reset = reset.steps;
    choices.resetRead = true;
    control.customBaudRate = value;
    control.flow = platform::FlowControl(FlowControl->currentIndex());
    control.dtr = DtrAtOpen->currentIndex() == 0;
    control.rts = RtsAtOpen->currentIndex() == 0;
    choices.rs485.rtsHighOnSend = Rs485RtsOnSend->isChecked();
    choices.rs485.delayBeforeSendMs = Rs485DelayBefore->value();
    choices.rs485.delayAfterSendMs = Rs485DelayAfter->value();
    // Emptied first, so that index 0 leaves no value. With a delay of 5 ms and RS-485 set to the
    // driver's mode, control.rs485 is empty while choices.rs485 still holds the 5 for a later
    // change to On.
    control.rs485.reset();
    if (Rs485->currentIndex() != 0) {
        choices.rs485.enabled = Rs485->currentIndex() == 1;
        control.rs485 = choices.rs485;
    }
    choices.pulse = PulseLength->value();
    choices.breakLength = BreakLength->value();
    return true;
}

// A failed Take leaves the dialog open with the focus in the field at fault. The other ports need
// no check here: each was taken when it was left, or is still as loaded.
void LineDialog::accept() {
    if (Take(shown_))
        QDialog::accept();
}

// Works from ports_ and not from the controls, so edits on screen count once accept or a change of
// port has taken them.
void LineDialog::Save() {
    if (!settings_)
        return;
    for (int port = 0; port < kPorts; ++port) {
        const PortChoices& choices = ports_[port];
        const PortChoices& before = read_[port];
        // One differing field writes the port's whole control; pulse, break and reset steps are
        // compared and written separately.
        if (!SameControl(choices.control, before.control))
            settings::WriteLineControl(*settings_, settings::PortName(port), choices.control);
        if (choices.pulse != before.pulse)
            settings::Write(*settings_, settings::LinePulse(settings::PortName(port)),
                            QString::number(choices.pulse));
        if (choices.breakLength != before.breakLength)
            settings::Write(*settings_, settings::LineBreak(settings::PortName(port)),
                            QString::number(choices.breakLength));
        // Written in the program's own words, once it reads as another sequence.
        if (choices.resetRead && (!before.resetRead || choices.reset != before.reset))
            settings::Write(*settings_, settings::LineResetSequence(settings::PortName(port)),
                            settings::FormatResetSequence(choices.reset));
    }
}
