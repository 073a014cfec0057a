#pragma once

#include <QByteArray>
#include <QString>

// A pseudo-terminal pair standing for a device: the program opens the slave by its path, the test
// holds the master and sees exactly the bytes on the line.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    int Master() const { return master_; }
    QString SlavePath() const { return slavePath_; }

    // The device sends.
    void Write(const QByteArray& bytes);
    // What the program sent: reads until the count has arrived or the time is up, serving the
    // event loop meanwhile.
    QByteArray Read(qsizetype count, int milliseconds = 5000);
    // What arrives within the time.
    QByteArray ReadFor(int milliseconds);
    // The device hangs up.
    void CloseMaster();

private:
    int master_ = -1;
    QString slavePath_;
};
