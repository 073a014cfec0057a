// The window's side of its port over the network.
#include "app/netport.h"

#include <QComboBox>

#include "app/mainwindow.h"
#include "serial/link.h"

namespace {

class WindowNetHost final : public NetPortLink::Host {
public:
    explicit WindowNetHost(TMainForm& form) : form_(form) {}

    void StartWorkers(int fd, std::shared_ptr<LineCodec> codec,
                      std::function<void(const QString&)> lost) override {
        form_.PortHandle = fd;
        // A write failure is the same lost connection as a read failure: one box for both.
        form_.StartWorkers(std::move(codec), lost, lost);
    }
    void OpenFailed(const QString& address, const QString& reason) override {
        ShowOpenFailure(address, reason);
        form_.ReleasePortClick();
    }
    void ClosePort() override { form_.ClosePort(); }
    void ReportLoss(const QString& text) override { form_.ReportLinkFailure(text); }
    void ShowToolTip(const QString& tip) override { form_.Port->setToolTip(tip); }
    bool PortOpen() const override { return form_.PortHandle != INVALID_HANDLE_VALUE; }

private:
    TMainForm& form_;
};

}  // namespace

NetPortLink* MakeWindowNetLink(TMainForm& form) {
    return new NetPortLink(form.Status, std::make_unique<WindowNetHost>(form), &form);
}
