#pragma once

#include <QByteArray>
#include <QStringList>
#include <vector>

#include "session/portlink.h"

// A host of the port's link without a window: it keeps the bytes handed to it and notes, in order,
// what else it is told.
struct NotingLinkHost : PortLink::Host {
    void Received(const QByteArray& batch, const std::vector<ReadTime>&) override {
        received += batch;
    }
    void ReportFailure(const QString& text) override { told << QStringLiteral("box ") + text; }
    void OpenFailed(const QString& address, const QString&) override {
        told << QStringLiteral("open failed ") + address;
    }
    void ClosePort() override { told << QStringLiteral("close"); }
    void ShowToolTip(const QString&) override {}
    bool FollowsDevices() const override { return follows; }

    QByteArray received;
    QStringList told;
    bool follows = true;
};
