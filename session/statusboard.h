#pragma once

#include <QObject>
#include <QString>
#include <vector>

// What the program has to tell the user beside its panes (a device gone and awaited, a recording
// running, a command list's progress, a network port's settings), gathered for the one status
// label of the caption strip. Each source keeps one entry; the most urgent comes first, and where
// the strip is too narrow the entries shorten, then the least urgent go. Whoever shows the board
// follows Changed; the sources only set and clear their entries.
class StatusBoard : public QObject {
    Q_OBJECT
public:
    enum class Urgency { Note = 0, Activity = 1, Attention = 2 };

    // Sets the source's entry, replacing the one it had. The short text stands in for the text
    // where the strip is narrow; without one, the text is cut.
    void Set(const QString& source, Urgency urgency, const QString& text,
             const QString& shortText = QString());
    void Clear(const QString& source);
    bool IsEmpty() const { return entries_.empty(); }

    struct Entry {
        QString source;
        Urgency urgency;
        QString text;
        QString shortText;
        int order;
    };
    // The entries by urgency: the most urgent first, then in the order they were first set.
    std::vector<Entry> Ordered() const;
    // Every entry in full, one a line, for the label's tooltip.
    QString Details() const;

signals:
    // An entry was set to something else, or cleared.
    void Changed();

private:
    std::vector<Entry> entries_;
    int nextOrder_ = 0;
};
