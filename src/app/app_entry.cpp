#include "app/app_entry.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

QWidget *createAppRootView(QWidget *parent)
{
    auto *root = new QWidget(parent);
    root->setObjectName(QStringLiteral("app_root"));
    auto *layout = new QVBoxLayout(root);
    auto *label = new QLabel(QStringLiteral("Orvane TOTP"), root);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return root;
}
