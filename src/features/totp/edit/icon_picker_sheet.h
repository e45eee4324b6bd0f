#pragma once

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

// Lets the user pick a record's icon from the brand catalogue, or go back to
// the automatic one. Starts on "all" with an empty query every time.
class IconPickerSheet : public QWidget
{
    Q_OBJECT
public:
    // `currentIconKey`: the record's manual icon (empty: automatic);
    // `landscape`: the window's shape, which sets the grid's columns.
    IconPickerSheet(const QString &currentIconKey, bool landscape, QWidget *parent = nullptr);

    // A catalogue key, the empty text for "Auto Detect", or none when closed
    // without a choice.
    static QCoro::Task<std::optional<QString>> show(QWidget *context, const QString &currentIconKey);

    // The keys of the cells shown now, in order (for tests).
    QStringList shownKeys() const;

    QSize sizeHint() const override;

private:
    void setCategory(const QString &category);
    // The chips in the accent of the theme, the current one filled.
    void styleChips();
    void rebuild();

    QString m_current;
    bool m_landscape;
    QString m_category;
    QLineEdit *m_search;
    QList<QPushButton *> m_chips;
    QScrollArea *m_gridScroll = nullptr;
    QWidget *m_gridHost;
    QGridLayout *m_grid;
    QLabel *m_empty;
    QStringList m_shown;
};
