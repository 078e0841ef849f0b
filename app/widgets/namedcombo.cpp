// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/widgets/namedcombo.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLineEdit>
#include <QString>

namespace carrowick {

namespace {

constexpr const char* kNamedProperty = "carrowickNamedForScreenReaders";

// A combo box that answers with its accessible name as its name and its text
// as its value; its children (the line edit, the list) are its widgets, as
// for any widget, and it opens its list on the press a reader asks for.
class NamedComboAccessible final : public QAccessibleWidget {
public:
    explicit NamedComboAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {
        addControllingSignal(QStringLiteral("currentIndexChanged(int)"));
    }

    QString text(QAccessible::Text t) const override {
        const QComboBox* box = combo();
        if (t == QAccessible::Name) return box->accessibleName();
        if (t == QAccessible::Value)
            return box->isEditable() && box->lineEdit() ? box->lineEdit()->text()
                                                        : box->currentText();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override {
        return QStringList{showMenuAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == showMenuAction() || action == pressAction()) {
            combo()->showPopup();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* namedComboFactory(const QString& /*className*/, QObject* object) {
    auto* box = qobject_cast<QComboBox*>(object);
    if (box == nullptr || !box->property(kNamedProperty).toBool()) return nullptr;
    return new NamedComboAccessible(box);
}

}  // namespace

void nameForScreenReaders(QComboBox& box, const QString& name) {
    static const bool installed = [] {
        QAccessible::installFactory(namedComboFactory);
        return true;
    }();
    (void)installed;
    box.setProperty(kNamedProperty, true);
    // An interface made for the box before is let go: the next one is ours.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(&box))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    box.setAccessibleName(name);
}

}  // namespace carrowick
