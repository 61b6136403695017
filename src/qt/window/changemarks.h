// Marks the controls whose choice differs from what the unit was last read to hold: an outline
// drawn over the form around each, so that no caption, text or colour of a control changes. The
// control's tooltip says what the unit holds.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

#include "config/changesummary.h"

namespace quorvel {

struct Snapshot;

class ChangeMarks : public QWidget
{
    Q_OBJECT
public:
    // Drawn over `form`, whose controls `control` finds by name ("chkSTTP_5", "cmbSmall_2").
    ChangeMarks(QWidget *form, std::function<QWidget *(const QString &)> control);

    // The marks for this snapshot: the controls that differ from its read-back.
    void render(const Snapshot &snapshot);

    bool isMarked(const QWidget *widget) const;
    int count() const { return static_cast<int>(m_marked.size()); }

    // The property a marked control carries (true), for whoever looks at it from outside.
    static constexpr const char *Property = "differsFromUnit";

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Mark
    {
        QPointer<QWidget> widget;
        QString unitHolds;
    };
    void setMarks(std::vector<Mark> marks);

    std::function<QWidget *(const QString &)> m_control;
    std::vector<Mark> m_marked;
};

} // namespace quorvel
