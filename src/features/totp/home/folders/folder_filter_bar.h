#pragma once

#include "features/totp/home/logic/home_view_logic.h"

#include <QWidget>

#include <functional>

class QHBoxLayout;
class QPushButton;
class QScrollArea;

// The chips that filter the home list by folder (All, each folder, then
// Unclassified, each with its count), scrolling sideways, and the Manage
// button at the right end, past the chips' scrolling strip.
class FolderFilterBar : public QWidget
{
    Q_OBJECT
public:
    explicit FolderFilterBar(QWidget *parent = nullptr);

    // Rebuilds the chips; `sideSpace` is the page's side padding.
    void setChips(const QList<HomeViewLogic::FolderChip> &chips, int sideSpace);
    const QList<HomeViewLogic::FolderChip> &chips() const { return m_chips; }
    QPushButton *manageButton() const { return m_manage; }

signals:
    void chipTapped(const HomeViewLogic::FolderChip &chip);
    void manageRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QList<HomeViewLogic::FolderChip> m_chips;
    // The page's side margin: the Manage button ends where the cards end.
    int m_sideSpace = 16;
    QScrollArea *m_scroll;
    QWidget *m_strip;
    QHBoxLayout *m_row;
    QPushButton *m_manage;
    QWidget *m_backdrop;
};
