/*
 * Places a combo box's arrow and edit field by fixed pixel margins and leaves all other geometry
 * to the base style. One style object, made on the first call, serves every box passed in, so the
 * application object must exist by then.
 */
#include "platform/compactcombo.h"

#include <QApplication>
#include <QComboBox>
#include <QProxyStyle>
#include <QStyleOptionComplex>

namespace platform {
namespace {

class CompactComboStyle : public QProxyStyle {
public:
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override {
        if (control != CC_ComboBox)
            return QProxyStyle::subControlRect(control, option, sub, widget);
        const QRect frame = option->rect;
        constexpr int kArrow = 13;
        // In a frame 80 wide starting at 0, the edit field covers columns 3 to 64 and the arrow 65
        // to 77.
        if (sub == SC_ComboBoxArrow)
            return QRect(frame.right() - kArrow - 1, frame.top() + 1, kArrow, frame.height() - 2);
        if (sub == SC_ComboBoxEditField)
            return QRect(frame.left() + 3, frame.top() + 2, frame.width() - kArrow - 5,
                         frame.height() - 4);
        return QProxyStyle::subControlRect(control, option, sub, widget);
    }
};

}  // namespace

void UseCompactLayout(QComboBox* box) {
    static CompactComboStyle* style = [] {
        auto* created = new CompactComboStyle;
        // setStyle takes no ownership, so the application owns the shared style.
        created->setParent(qApp);
        return created;
    }();
    box->setStyle(style);
}

}  // namespace platform
