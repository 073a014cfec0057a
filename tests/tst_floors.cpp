// The layering of the source: every folder on its floor of tests/floors.txt, including only its
// own folder, the floors below and what the table lets it take from its own floor; no include
// cycles; session/ without widgets and without the main window; the main window's header only in
// app/. The rules are also run on small planted trees, to see each of them catch its fault.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <functional>

namespace {

// Relative to the root, which is why the same path works for the real tree and for the planted
// ones; it also stands in front of every message about the table.
const QString kTableFile = QStringLiteral("tests/floors.txt");
// Spelled as Resolve returns it, relative to the root and with forward slashes, so the two can be
// compared directly.
const QString kMainWindowHeader = QStringLiteral("app/mainwindow.h");
const QString kSessionFolder = QStringLiteral("session/");
// The program's source folders, each of which the table must put on a floor.
const QStringList kSourceFolders = {"app/",  "session/",  "serial/",  "pane/",
                                    "text/", "platform/", "settings/"};
// Folders of C++ that are no part of the program and stand on no floor.
const QStringList kOutsideFolders = {"tests/", "bench/", "fuzz/", "packaging/"};
// The folders that may include the main window's header besides app/.
const QStringList kMainWindowIncluders = {"app/", "tests/", "bench/"};
// Menus' actions: Qt 6 moved them into QtGui, but they belong to the widgets.
const QStringList kActionHeaders = {"QAction", "QActionGroup", "qaction.h", "qactiongroup.h"};

// One accepted line of the table. The folder keeps its trailing slash, the form FolderOf returns,
// so folders are compared by plain equality.
struct Floor {
    QString folder;        // "serial/"
    int level = 0;         // 1 is the bottom floor
    QStringList sideways;  // of its own floor: "dir/" for a whole folder, or "dir/file.h"
    // Counted from 1, for the messages.
    int line = 0;
};

// The table as ReadTable leaves it: the lines that could be used, in file order, and a text for
// each thing wrong. Both can be filled at once, since reading goes on past a bad line.
struct Table {
    QList<Floor> floors;
    QStringList problems;
    // The pointer leads into `floors`, so it holds only until that list changes. Null means the
    // folder stands on no floor.
    const Floor* Find(const QString& folder) const {
        for (const Floor& floor : floors) {
            if (floor.folder == folder) {
                return &floor;
            }
        }
        return nullptr;
    }
};

// One include directive as written. Which file it means is not kept here; Source::Resolve works
// that out from `file`, `name` and `quoted`.
struct Include {
    QString file;  // relative to the root
    int line = 0;
    QString name;  // as written between the quotes or the brackets
    bool quoted = false;
    QString Where() const { return file + ':' + QString::number(line); }
    QString Spelled() const {
        return quoted ? QStringLiteral("#include \"%1\"").arg(name)
                      : QStringLiteral("#include <%1>").arg(name);
    }
};

// "serial/link.cpp" is in "serial/"; a file at the root is in no folder.
QString FolderOf(const QString& path) {
    // Only the first slash counts: "tests/support/fixture.h" is in "tests/", so files in
    // subfolders stand on the floor of their top folder.
    const qsizetype slash = path.indexOf('/');
    return slash < 0 ? QString() : path.left(slash + 1);
}

// Reads the table in two passes: first each line by itself, then the sideways entries, which can
// be judged only once all floors are known. Faults go into `problems` rather than stopping the
// reading, so one run reports them together.
Table ReadTable(const QString& path) {
    Table table;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        table.problems << QStringLiteral("%1: cannot be read").arg(path);
        return table;
    }
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    for (int index = 0; index < lines.size(); ++index) {
        const QString where = QStringLiteral("%1:%2").arg(kTableFile).arg(index + 1);
        // What follows a '#' is cut off before the split, so blank lines and pure comment lines
        // leave no fields. A line "serial/ 2 settings/schema.h # note" leaves three: folder, floor
        // and one sideways entry.
        const QStringList fields = lines[index].section('#', 0, 0).split(
            QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (fields.isEmpty()) {
            continue;
        }
        bool isNumber = false;
        // With no second field toInt is not called, and isNumber keeps its false from the line
        // above; the check below then refuses the line.
        Floor floor{fields[0], fields.size() > 1 ? fields[1].toInt(&isNumber) : 0, fields.mid(2),
                    index + 1};
        // FolderOf has to give the folder back unchanged. "serial" gives an empty string and
        // "pane/sub/" gives "pane/", so both are refused, as is a floor below 1.
        if (!isNumber || floor.level < 1 || FolderOf(floor.folder) != floor.folder ||
            floor.folder.count('/') != 1) {
            table.problems << QStringLiteral(
                                  "%1: \"%2\": a line is a folder (\"dir/\"), its floor "
                                  "(1 the bottom) and what it may include sideways")
                                  .arg(where, lines[index].trimmed());
            continue;
        }
        // The first line for a folder stands and a later one is reported and dropped, so Find has
        // one answer for each folder.
        if (table.Find(floor.folder)) {
            table.problems << QStringLiteral("%1: %2 is on a floor twice").arg(where, floor.folder);
            continue;
        }
        table.floors << floor;
    }
    // A separate pass, because an entry may name a folder whose own line comes further down.
    for (const Floor& floor : table.floors) {
        const QString where = QStringLiteral("%1:%2").arg(kTableFile).arg(floor.line);
        for (const QString& entry : floor.sideways) {
            const Floor* other = table.Find(FolderOf(entry));
            // Comparing addresses works because `floor` and Find's result both refer to elements
            // of table.floors. A folder that names itself is refused here too.
            if (!other || other == &floor) {
                table.problems << QStringLiteral(
                                      "%1: %2 may include \"%3\", which is in no other "
                                      "folder of the table")
                                      .arg(where, floor.folder, entry);
            } else if (other->level != floor.level) {
                table.problems << QStringLiteral(
                                      "%1: %2 may include \"%3\", but %4 is not on its "
                                      "floor (a lower floor needs no entry, a higher "
                                      "one is never allowed)")
                                      .arg(where, floor.folder, entry, other->folder);
            } else {
                // Compared by folder, so an entry for a single file counts as much as one for the
                // whole folder. Each side of such a pair is reported on its own line of the table.
                for (const QString& back : other->sideways) {
                    if (FolderOf(back) == floor.folder) {
                        table.problems << QStringLiteral(
                                              "%1: %2 and %3 may include each other: "
                                              "one of them stands on the other")
                                              .arg(where, floor.folder, other->folder);
                    }
                }
            }
        }
    }
    return table;
}

// The source lines with their comments blanked (string and character literals kept), so that a
// commented-out include is none and a name in a comment is not named.
QStringList CodeLines(const QString& text) {
    // A small state machine over the characters. It returns as many lines as it was given, and the
    // callers rely on that: an index here plus one is the line number in the file.
    QStringList lines = text.split('\n');
    // Kept from line to line, since a block comment may span several; the state of a literal below
    // starts anew on each line.
    bool inComment = false;
    for (QString& line : lines) {
        QString code;
        QChar quote;  // inside a literal: its quote
        for (qsizetype at = 0; at < line.size(); ++at) {
            const QChar c = line[at];
            const QChar next = at + 1 < line.size() ? line[at + 1] : QChar();
            if (inComment) {
                if (c == '*' && next == '/') {
                    inComment = false;
                    ++at;
                }
                code += ' ';
            } else if (!quote.isNull()) {
                code += c;
                // An escaped character is copied together with its backslash, so the \" inside a
                // literal does not end it.
                if (c == '\\' && !next.isNull()) {
                    code += next;
                    ++at;
                } else if (c == quote) {
                    quote = QChar();
                }
            } else if (c == '/' && next == '/') {
                // The rest of the line is a comment. A // inside a literal does not get here,
                // because the branch for literals is tried first.
                break;
            } else if (c == '/' && next == '*') {
                inComment = true;
                code += ' ';
                ++at;
            } else {
                if (c == '"' || c == '\'') {
                    quote = c;
                }
                code += c;
            }
        }
        line = code;
    }
    return lines;
}

// The C++ files under a folder of the root (relative to the root, sorted), passing over hidden
// folders and build trees.
QStringList SourceFiles(const QDir& root, const QString& folder) {
    // Without the dot, as QFileInfo::suffix() gives it: the part after the last dot.
    static const QStringList kSuffixes = {"h", "hh", "hpp", "cpp", "cc", "cxx"};
    QStringList files;
    // Folders still to be read, each relative to the root and ending in a slash, so that names can
    // simply be appended. A folder that does not exist yields no entries and so an empty list.
    QStringList pending = {folder};
    while (!pending.isEmpty()) {
        const QString current = pending.takeFirst();
        const QDir dir(root.filePath(current));
        // CMake leaves this file at the top of a build tree; the folder is then passed over with
        // everything below it, so generated sources are not judged.
        if (dir.exists(QStringLiteral("CMakeCache.txt"))) {
            continue;
        }
        for (const QFileInfo& entry :
             dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            if (entry.isDir()) {
                pending << current + entry.fileName() + '/';
            } else if (kSuffixes.contains(entry.suffix())) {
                files << current + entry.fileName();
            }
        }
    }
    // The walk takes a folder's files before those of its subfolders; sorting gives the messages
    // an order that does not depend on it.
    files.sort();
    return files;
}

// One source tree with its table, and the rules applied to it. The table is read once, on
// construction, while source files are read from disk at each call. Nothing depends on which tree
// it is, so the same code judges the real one and those that rulesCatch plants.
class Source {
public:
    Source(const QString& root, const QString& widgetsHeaders)
        : root_(root), widgets_(widgetsHeaders), table_(ReadTable(root_.filePath(kTableFile))) {}

    const Table& table() const { return table_; }
    bool Has(const QString& folder) const { return QFileInfo(root_.filePath(folder)).isDir(); }
    QStringList Files(const QString& folder) const { return SourceFiles(root_, folder); }

    // The table against the tree: every source folder on a floor, every file it lets a folder
    // take sideways there, and no folder of C++ left out of it.
    QStringList TableFaults() const {
        QStringList faults = table_.problems;
        for (const QString& folder : kSourceFolders) {
            if (!table_.Find(folder)) {
                faults << QStringLiteral("%1: %2 is on no floor").arg(kTableFile, folder);
            }
        }
        for (const Floor& floor : table_.floors) {
            for (const QString& entry : floor.sideways) {
                // An entry equal to its own FolderOf is a whole folder and passes. One such as
                // "settings/schema.h" names a file, which must exist, or the table would go on
                // allowing something long renamed.
                if (entry != FolderOf(entry) && !QFileInfo(root_.filePath(entry)).isFile()) {
                    faults << QStringLiteral("%1:%2: %3 may include %4, which is not in the tree")
                                  .arg(kTableFile)
                                  .arg(floor.line)
                                  .arg(floor.folder, entry);
                }
            }
        }
        // Looks at the top level only. A folder without C++ files, or one that is itself a build
        // tree, gives an empty list and needs no floor.
        for (const QString& name : root_.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString folder = name + '/';
            if (!table_.Find(folder) && !kOutsideFolders.contains(folder) &&
                !SourceFiles(root_, folder).isEmpty()) {
                faults << QStringLiteral("%1 holds C++ but is on no floor of %2")
                              .arg(folder, kTableFile);
            }
        }
        return faults;
    }

    // Each include of a folder's files against the floors.
    QStringList FloorFaults(const QString& folder) const {
        QStringList faults;
        const Floor* own = table_.Find(folder);
        if (!own) {
            return {QStringLiteral("%1 is on no floor of %2").arg(folder, kTableFile)};
        }
        for (const QString& file : Files(folder)) {
            for (const Include& include : Includes(file)) {
                // The rules judge the file found, not the spelling: "../app/mainwindow.h" written
                // in pane/ becomes "app/mainwindow.h".
                QString target = Resolve(include);
                if (target.isEmpty()) {
                    const QString named = QDir::cleanPath(include.name);
                    if (!include.quoted || !named.contains('/')) {
                        continue;  // a system header, or one generated beside the file (moc)
                    }
                    // "nowhere/x.h" stops here, as nowhere/ has no floor. "session/none.h" goes
                    // on, so that from settings/ it is still reported as an upward include.
                    if (!table_.Find(FolderOf(named))) {
                        faults << QStringLiteral("%1: %2: names no file of the source tree")
                                      .arg(include.Where(), include.Spelled());
                        continue;
                    }
                    target = named;  // not there (yet): judged by its folder
                }
                const QString rule = Rule(*own, target);
                if (!rule.isEmpty()) {
                    faults << QStringLiteral("%1: %2: %3")
                                  .arg(include.Where(), include.Spelled(), rule);
                }
            }
        }
        return faults;
    }

    // Every cycle of includes among the files of the floors, each given once by its files.
    QStringList Cycles() const {
        // The graph that the walk below follows. Only files in folders of the table are keys; the
        // walk does not enter any other file, even if one of these includes it.
        QMap<QString, QList<Include>> edges;  // file -> its includes of the tree's files
        for (const Floor& floor : table_.floors) {
            for (const QString& file : Files(floor.folder)) {
                QList<Include>& out = edges[file];
                for (const Include& include : Includes(file)) {
                    if (!Resolve(include).isEmpty()) {
                        out << include;
                    }
                }
            }
        }
        QStringList cycles;
        // Three records steer the walk: `seen` holds the sets of files already reported, `done`
        // the files whose includes have all been followed, and `path` the chain from the starting
        // file to the current one.
        QSet<QString> seen;
        QSet<QString> done;
        QList<QString> path;
        QList<Include> via;  // via[i] leads from path[i] to path[i + 1]
        // A depth-first walk. It is a std::function captured by reference because the lambda has
        // to call itself.
        std::function<void(const QString&)> visit = [&](const QString& file) {
            path << file;
            for (const Include& include : edges.value(file)) {
                const QString target = Resolve(include);
                via << include;
                // A target already on the path closes a circle, which runs from its place there to
                // the end. A file that includes itself is a circle of one.
                const qsizetype start = path.indexOf(target);
                if (start >= 0) {
                    QStringList files = path.mid(start);
                    QStringList steps;
                    // The include just appended makes `via` as long as `path`, so from `start` on
                    // there is one step for each file of the circle, the last leading back to its
                    // first.
                    for (qsizetype at = start; at < via.size(); ++at) {
                        steps << QStringLiteral("%1 includes %2")
                                     .arg(via[at].Where(), Resolve(via[at]));
                    }
                    // Starts the steps at the file whose name sorts first, so the message does not
                    // depend on where the circle was entered. For files c.h, a.h, b.h the smallest
                    // is at index 1, and the steps c-a, a-b, b-c become a-b, b-c, c-a. It has to
                    // come before the sort below, while files and steps still match by index.
                    std::rotate(steps.begin(),
                                steps.begin() +
                                    (std::min_element(files.begin(), files.end()) - files.begin()),
                                steps.end());
                    files.sort();
                    // The sorted names are the key, so several circles through the same set of
                    // files are reported once.
                    if (!seen.contains(files.join(' '))) {
                        seen << files.join(' ');
                        cycles << QStringLiteral(
                                      "include cycle of %1 (%2): no two files may "
                                      "include each other, directly or through others")
                                      .arg(files.join(QStringLiteral(", ")),
                                           steps.join(QStringLiteral(", ")));
                    }
                } else if (!done.contains(target) && edges.contains(target)) {
                    visit(target);
                }
                via.removeLast();
            }
            path.removeLast();
            done << file;
        };
        // Starts from each file not yet reached, since one that nothing includes is found no other
        // way. QMap gives its keys sorted, so the order of the reports is fixed.
        for (auto file = edges.keyBegin(); file != edges.keyEnd(); ++file) {
            if (!done.contains(*file)) {
                visit(*file);
            }
        }
        return cycles;
    }

    // session/ works without the widgets and without the main window.
    QStringList SessionFaults() const {
        // The word boundaries keep longer names out: MainForm and TMainForm match, MainFormat does
        // not.
        static const QRegularExpression kMainForm(QStringLiteral("\\b(T?MainForm)\\b"));
        QStringList faults;
        for (const QString& file : Files(kSessionFolder)) {
            for (const Include& include : Includes(file)) {
                // A name that resolves to a file of the tree is that file, so a header of our own
                // is not mistaken for one of Qt's with the same name.
                if (Resolve(include).isEmpty() && IsWidgetsHeader(include.name)) {
                    faults << QStringLiteral("%1: %2: session/ includes no header of Qt Widgets")
                                  .arg(include.Where(), include.Spelled());
                }
            }
            const QStringList lines = CodeLines(Text(file));
            for (int index = 0; index < lines.size(); ++index) {
                const QRegularExpressionMatch match = kMainForm.match(lines[index]);
                if (match.hasMatch()) {
                    faults << QStringLiteral(
                                  "%1:%2: names %3: session/ knows nothing of the main "
                                  "window")
                                  .arg(file)
                                  .arg(index + 1)
                                  .arg(match.captured(1));
                }
            }
        }
        return faults;
    }

    // The files that include the main window's header, in or outside the folders that may.
    QStringList MainWindowIncluders(bool allowed) const {
        QStringList found;
        for (const QString& name : root_.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString folder = name + '/';
            // With `allowed` false this visits the folders that may not include the header, and
            // with true only app/; tests/ and bench/ come up in neither. The result differs as
            // well: whole messages for false, bare file names for true.
            if (kMainWindowIncluders.contains(folder) != allowed ||
                (allowed && folder != QStringLiteral("app/"))) {
                continue;
            }
            for (const QString& file : Files(folder)) {
                for (const Include& include : Includes(file)) {
                    const QString target = Resolve(include);
                    // The second half catches a quoted include that spells the header's path from
                    // the root even where the tree has no such file.
                    if (target == kMainWindowHeader ||
                        (target.isEmpty() && include.quoted &&
                         QDir::cleanPath(include.name) == kMainWindowHeader)) {
                        found << (allowed ? file
                                          : QStringLiteral("%1: %2: only app/ (and tests/, "
                                                           "bench/) include %3")
                                                .arg(include.Where(), include.Spelled(),
                                                     kMainWindowHeader));
                    }
                }
            }
        }
        return found;
    }

    // Every rule at once, for the planted trees; on the real tree each rule has a test of its own.
    // One include may break two rules: app/mainwindow.h included from pane/ is an upward include
    // and also one outside app/.
    QStringList AllFaults() const {
        QStringList faults = TableFaults();
        for (const Floor& floor : table_.floors) {
            faults << FloorFaults(floor.folder);
        }
        return faults << Cycles() << SessionFaults() << MainWindowIncluders(false);
    }

private:
    // A file that cannot be opened reads as empty, so it has no includes and names nothing.
    QString Text(const QString& file) const {
        QFile source(root_.filePath(file));
        return source.open(QIODevice::ReadOnly) ? QString::fromUtf8(source.readAll()) : QString();
    }

    QList<Include> Includes(const QString& file) const {
        // Matched from the start of the line, with white space allowed around the '#'. An include
        // whose name comes from a macro has neither quotes nor brackets and is not matched.
        static const QRegularExpression kInclude(
            QStringLiteral("^\\s*#\\s*include\\s*(?:\"([^\"]*)\"|<([^>]*)>)"));
        QList<Include> includes;
        const QStringList lines = CodeLines(Text(file));
        for (int index = 0; index < lines.size(); ++index) {
            const QRegularExpressionMatch match = kInclude.match(lines[index]);
            if (match.hasMatch()) {
                // capturedStart is -1 for a group that took no part in the match, which tells the
                // quoted form from the bracketed one even when the name is empty.
                const bool quoted = match.capturedStart(1) >= 0;
                includes << Include{file, index + 1, match.captured(quoted ? 1 : 2), quoted};
            }
        }
        return includes;
    }

    // The tree's file an include names, relative to the root, found as the compiler finds it:
    // beside the including file first (quoted only), then from the root; empty if neither.
    QString Resolve(const Include& include) const {
        QStringList candidates;
        if (include.quoted) {
            // "z.h" in text/y.h becomes "text/z.h"; "../app/mainwindow.h" in pane/x.cpp becomes
            // "pane/../app/mainwindow.h", which cleanPath shortens to "app/mainwindow.h".
            candidates << QFileInfo(include.file).path() + '/' + include.name;
        }
        // Tried for the bracketed form too, so a file of the tree is judged by the floors
        // whichever way it is included.
        candidates << include.name;
        for (const QString& candidate : candidates) {
            const QString path = QDir::cleanPath(candidate);
            // Absolute paths and those that climb out of the root are refused, so a result is
            // relative to the root and its folder can be looked up in the table.
            if (!QDir::isAbsolutePath(path) && path != QStringLiteral("..") &&
                !path.startsWith(QStringLiteral("../")) &&
                QFileInfo(root_.filePath(path)).isFile()) {
                return path;
            }
        }
        return {};
    }

    // What an include of `target` from a file of `own` breaks, or nothing.
    QString Rule(const Floor& own, const QString& target) const {
        const QString folder = FolderOf(target);
        // Comes before the table and the levels: a folder shares its floor with itself and would
        // otherwise need a sideways entry for its own files.
        if (folder == own.folder) {
            return {};
        }
        const Floor* other = table_.Find(folder);
        if (!other) {
            return QStringLiteral("%1 is on no floor: the program includes only its own folders")
                .arg(folder.isEmpty() ? target : folder);
        }
        if (other->level < own.level) {
            return {};
        }
        if (other->level > own.level) {
            return QStringLiteral("upward include: %1 is on floor %2, %3 above it on floor %4")
                .arg(own.folder)
                .arg(own.level)
                .arg(other->folder)
                .arg(other->level);
        }
        // Either the whole folder is allowed or exactly this file. The target has been through
        // cleanPath, so it matches the table's plain spelling.
        if (own.sideways.contains(folder) || own.sideways.contains(target)) {
            return {};
        }
        // Only for the message: the entries that concern this folder. For serial/ taking
        // settings/paths.h it says "only settings/schema.h"; for pane/ taking from serial/, with
        // no entry, "nothing of it".
        const QStringList allowed =
            own.sideways.filter(QRegularExpression('^' + QRegularExpression::escape(folder)));
        return QStringLiteral("sideways include: %1 and %2 share floor %3, and %4 lets %1 take %5")
            .arg(own.folder, other->folder)
            .arg(own.level)
            .arg(kTableFile, allowed.isEmpty()
                                 ? QStringLiteral("nothing of it")
                                 : QStringLiteral("only ") + allowed.join(QStringLiteral(", ")));
    }

    // Three ways to know one: by the module's prefix, by the last part of the name for the actions
    // (so <QtGui/QAction> counts too), or by a bare name that exists as a file in the widgets'
    // folder, such as <QDialog> or <qmessagebox.h>.
    bool IsWidgetsHeader(const QString& name) const {
        return name.startsWith(QStringLiteral("QtWidgets/")) ||
               kActionHeaders.contains(name.section('/', -1)) ||
               (!name.contains('/') && QFileInfo(widgets_.filePath(name)).isFile());
    }

    QDir root_;
    QDir widgets_;
    // Has to stay after root_: members are initialised in the order they are declared, and reading
    // the table uses root_.
    Table table_;
};

// Begins with a line break, so that each fault gets an indented line of its own below whatever
// precedes it.
QString Listed(const QStringList& faults) {
    return QStringLiteral("\n  ") + faults.join(QStringLiteral("\n  "));
}

}  // namespace

// The tests up to mainWindowHeader judge the real tree through the shared source_; rulesCatch
// builds a tree of its own for each row and shows that the same rules do report their faults.
class FloorsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void table();
    void floors_data();
    void floors();
    void noCycles();
    void sessionWithoutWidgets();
    void mainWindowHeader();
    void rulesCatch_data();
    void rulesCatch();

private:
    // Both macros must be string literals: QStringLiteral needs one, and elsewhere they are joined
    // to another literal by standing next to it.
    const Source source_{QStringLiteral(COMTERM_SOURCE_DIR),
                         QStringLiteral(COMTERM_QT_WIDGETS_HEADERS)};
};

// Qt Test runs this first and skips the other tests if it fails. With a wrong widgets folder,
// IsWidgetsHeader would miss headers like <QDialog> and the check of session/ would pass without
// having looked.
void FloorsTest::initTestCase() {
    // The widgets' headers are known by the module's folder.
    QVERIFY2(QFileInfo::exists(QStringLiteral(COMTERM_QT_WIDGETS_HEADERS "/QWidget")),
             COMTERM_QT_WIDGETS_HEADERS);
    // A table that could not be read has no floors and fails here, before floors_data would find
    // no rows to make.
    QVERIFY2(source_.table().floors.size() >= kSourceFolders.size(), qPrintable(kTableFile));
}

void FloorsTest::table() {
    const QStringList faults = source_.TableFaults();
    QVERIFY2(faults.isEmpty(), qPrintable(Listed(faults)));
}

// One row for each folder of the table, so a failure names its folder. A folder that is in the
// table but not in the tree is mentioned and gets no row.
void FloorsTest::floors_data() {
    QTest::addColumn<QString>("folder");
    for (const Floor& floor : source_.table().floors) {
        if (source_.Has(floor.folder)) {
            QTest::newRow(qPrintable(floor.folder)) << floor.folder;
        } else {
            qInfo("%s is not in the tree", qPrintable(floor.folder));
        }
    }
}

void FloorsTest::floors() {
    QFETCH(QString, folder);
    // A folder without files would have no faults either, and the row would pass with nothing
    // checked.
    QVERIFY2(!source_.Files(folder).isEmpty(), "the folder holds no C++");
    const QStringList faults = source_.FloorFaults(folder);
    QVERIFY2(faults.isEmpty(), qPrintable(Listed(faults)));
}

void FloorsTest::noCycles() {
    const QStringList cycles = source_.Cycles();
    QVERIFY2(cycles.isEmpty(), qPrintable(Listed(cycles)));
}

void FloorsTest::sessionWithoutWidgets() {
    if (!source_.Has(kSessionFolder)) {
        QSKIP("session/ is not in the tree; rulesCatch checks its rules on planted files");
    }
    QVERIFY2(!source_.Files(kSessionFolder).isEmpty(), "session/ holds no C++");
    const QStringList faults = source_.SessionFaults();
    QVERIFY2(faults.isEmpty(), qPrintable(Listed(faults)));
}

void FloorsTest::mainWindowHeader() {
    // If the header were moved, no include would resolve to the old path and the check below would
    // have nothing to find; this makes such a move show.
    QVERIFY2(QFileInfo::exists(QStringLiteral(COMTERM_SOURCE_DIR "/") + kMainWindowHeader),
             qPrintable(kMainWindowHeader));
    const QStringList faults = source_.MainWindowIncluders(false);
    QVERIFY2(faults.isEmpty(), qPrintable(Listed(faults)));
    // Reported, not checked: the files of app/ that reach into the whole window.
    const QStringList users = source_.MainWindowIncluders(true);
    // The size is cast because %lld needs a long long, while the width of qsizetype depends on the
    // platform.
    qInfo("%lld files of app/ include %s:%s", qlonglong(users.size()),
          qPrintable(kMainWindowHeader), qPrintable(Listed(users)));
}

// Each row plants one file and gives a part of the message it must cause. The real table is used,
// so the floor numbers and sideways entries quoted here must change along with tests/floors.txt.
void FloorsTest::rulesCatch_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("fault");  // empty: none

    // Plants nothing: the basic tree has to be free of faults, or the other rows would prove
    // little.
    QTest::newRow("the tree as planted") << QString() << QString() << QString();
    QTest::newRow("commented out")
        << "pane/x.cpp"
        << "/*\n#include \"app/mainwindow.h\"\n*/\n// #include <QDialog>\n"
        << QString();
    QTest::newRow("upward") << "serial/x.cpp"
                            << "#include <QString>\n#include \"app/mainwindow.h\"\n"
                            << "serial/x.cpp:2: #include \"app/mainwindow.h\": upward include: "
                               "serial/ is on floor 2, app/ above it on floor 4";
    QTest::newRow("upward, spelled from the folder")
        << "pane/x.cpp"
        << "#include \"../app/mainwindow.h\"\n"
        << "pane/x.cpp:1: #include \"../app/mainwindow.h\": upward include: pane/";
    QTest::newRow("upward to a file not there yet")
        << "settings/x.cpp"
        << "#include \"session/none.h\"\n"
        << "settings/x.cpp:1: #include \"session/none.h\": upward include: settings/ is on floor 2";
    QTest::newRow("sideways") << "pane/x.h"
                              << "#pragma once\n#include \"serial/a.h\"\n"
                              << "pane/x.h:2: #include \"serial/a.h\": sideways include: pane/ and "
                                 "serial/ share floor 2, and tests/floors.txt lets pane/ take "
                                 "nothing of it";
    // settings/paths.h is not in the planted tree, so this include is judged by its folder, and
    // then refused because only schema.h is allowed.
    QTest::newRow("sideways past the allowed file")
        << "serial/x.cpp"
        << "#include \"settings/paths.h\"\n"
        << "serial/x.cpp:1: #include \"settings/paths.h\": sideways include: serial/ and "
           "settings/ share floor 2, and tests/floors.txt lets serial/ take only "
           "settings/schema.h";
    QTest::newRow("text includes platform")
        << "text/x.cpp"
        << "#include \"platform/p.h\"\n"
        << "text/x.cpp:1: #include \"platform/p.h\": sideways include: text/ and platform/";
    // This file does exist in the planted tree, so the include resolves, and it is the missing
    // floor of tests/ that is reported.
    QTest::newRow("outside the floors")
        << "pane/x.cpp"
        << "#include \"tests/support/fixture.h\"\n"
        << "pane/x.cpp:1: #include \"tests/support/fixture.h\": tests/ is on no floor";
    QTest::newRow("no such file") << "pane/x.cpp"
                                  << "#include \"nowhere/x.h\"\n"
                                  << "pane/x.cpp:1: #include \"nowhere/x.h\": names no file";
    QTest::newRow("two headers include each other")
        << "pane/b.h"
        << "#pragma once\n#include \"pane/a.h\"\n"
        << "include cycle of pane/a.h, pane/b.h (pane/a.h:2 includes pane/b.h, pane/b.h:2 "
           "includes pane/a.h)";
    QTest::newRow("a circle through three")
        << "text/z.h"
        << "#pragma once\n#include \"x.h\"\n"
        << "include cycle of text/x.h, text/y.h, text/z.h (text/x.h:1 includes text/y.h, "
           "text/y.h:1 includes text/z.h, text/z.h:2 includes text/x.h)";
    QTest::newRow("a widget") << "session/x.cpp"
                              << "#include <QString>\n#include <QDialog>\n"
                              << "session/x.cpp:2: #include <QDialog>: session/ includes no "
                                 "header of Qt Widgets";
    QTest::newRow("a widget's lower-case header")
        << "session/x.h"
        << "#include <qmessagebox.h>\n"
        << "session/x.h:1: #include <qmessagebox.h>: session/ includes no header";
    QTest::newRow("a widget by its module")
        << "session/x.h"
        << "#include <QtWidgets/QMenu>\n"
        << "session/x.h:1: #include <QtWidgets/QMenu>: session/ includes no header";
    // Has no slash, so the prefix "QtWidgets/" does not match; it is found as a file of that name
    // in the widgets' folder.
    QTest::newRow("the whole module") << "session/x.h"
                                      << "#include <QtWidgets>\n"
                                      << "session/x.h:1: #include <QtWidgets>: session/";
    QTest::newRow("an action") << "session/x.h"
                               << "#include <QAction>\n"
                               << "session/x.h:1: #include <QAction>: session/ includes no header";
    QTest::newRow("names the main form")
        << "session/x.cpp"
        << "#include \"serial/a.h\"\nvoid Run(TMainForm& form);\n"
        << "session/x.cpp:2: names TMainForm: session/ knows nothing of the main window";
    QTest::newRow("names it without the T") << "session/x.h"
                                            << "class MainForm;\n"
                                            << "session/x.h:1: names MainForm: session/";
    // fuzz/ stands on no floor, so the floor rules do not look at it and only the rule on the main
    // window's header can catch this.
    QTest::newRow("main window outside app")
        << "fuzz/x.cpp"
        << "#include \"app/mainwindow.h\"\n"
        << "fuzz/x.cpp:1: #include \"app/mainwindow.h\": only app/ (and tests/, bench/) include "
           "app/mainwindow.h";
}

// A small tree that keeps every rule, with the real table, and one file planted in it.
void FloorsTest::rulesCatch() {
    QFETCH(QString, file);
    QFETCH(QString, text);
    QFETCH(QString, fault);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Path to text. Some entries look like faults and must not be reported: TMainForm named in a
    // comment, "thread.moc", which is not in the tree, and tests/ and bench/ including the main
    // window's header.
    QMap<QString, QString> tree = {
        {"app/mainwindow.h", "#pragma once\n#include \"serial/a.h\"\nclass TMainForm;\n"},
        {"app/main.cpp", "#include \"app/mainwindow.h\"\n#include <QApplication>\n"},
        {"session/s.cpp",
         "// Runs the port for TMainForm, which it does not know.\n#include \"serial/a.h\"\n"
         "#include \"pane/search.h\"\n#include <QString>\n"},
        {"serial/a.h",
         "#pragma once\n#include \"serial/b.h\"\n#include \"settings/schema.h\"\n"
         "#include \"platform/p.h\"\n#include \"text/x.h\"\n"},
        {"serial/b.h", "#pragma once\n#include <QObject>\n"},
        {"pane/search.h", "#pragma once\n#include \"text/gb18030.h\"\n"},
        {"pane/a.h", "#pragma once\n#include \"pane/b.h\"\n"},
        {"pane/b.h", "#pragma once\n"},
        {"settings/schema.h", "#pragma once\n#include \"platform/p.h\"\n"},
        {"platform/p.h", "#pragma once\n#include \"text/gb18030.h\"\n"},
        {"platform/thread.cpp", "#include \"platform/p.h\"\n#include \"thread.moc\"\n"},
        {"text/gb18030.h", "#pragma once\n"},
        {"text/x.h", "#include \"text/y.h\"\n"},
        {"text/y.h", "#include \"z.h\"\n"},
        {"text/z.h", "#pragma once\n"},
        {"tests/support/fixture.h", "#include \"app/mainwindow.h\"\n"},
        {"bench/b.cpp", "#include \"app/mainwindow.h\"\n"},
        {"fuzz/f.cpp", "#include \"text/x.h\"\n"},
    };
    if (!file.isEmpty()) {
        tree[file] = text;
    }
    QFile table(QStringLiteral(COMTERM_SOURCE_DIR "/") + kTableFile);
    QVERIFY(table.open(QIODevice::ReadOnly));
    tree[kTableFile] = QString::fromUtf8(table.readAll());
    for (auto entry = tree.cbegin(); entry != tree.cend(); ++entry) {
        const QString path = dir.filePath(entry.key());
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        // Closed at the end of each turn of the loop, which puts its text on disk before the tree
        // is read below.
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(entry.value().toUtf8());
    }
    // Made only after the files are written, since the constructor already reads the table.
    const Source planted(dir.path(), QStringLiteral(COMTERM_QT_WIDGETS_HEADERS));
    const QStringList faults = planted.AllFaults();
    if (fault.isEmpty()) {
        QVERIFY2(faults.isEmpty(), qPrintable(Listed(faults)));
    } else {
        // The text must be found in exactly one fault. Other faults may stand beside it, because
        // one planted include can break several rules.
        QVERIFY2(faults.filter(fault).size() == 1,
                 qPrintable(
                     QStringLiteral("no fault reads \"%1\"; found:%2").arg(fault, Listed(faults))));
    }
    // Holds for each row, as none plants a file in app/; the includes in tests/ and bench/ are
    // allowed but not listed.
    QCOMPARE(planted.MainWindowIncluders(true), QStringList{"app/main.cpp"});
}

// Runs with a QCoreApplication only, so the test needs no display.
QTEST_GUILESS_MAIN(FloorsTest)
#include "tst_floors.moc"
