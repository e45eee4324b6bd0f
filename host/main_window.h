#pragma once

#include <QMainWindow>

// The host's one window: 960 x 680 centred on first show, never smaller than
// 440 x 560, holding the app library's root view.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
};
