#include "ui/appearance/uGraphic.h"

#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

TfGraphic *fGraphic = nullptr;

TfGraphic::TfGraphic(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fGraphic"));
    setWindowTitle(QStringLiteral("گرافیک"));
    setLayoutDirection(Qt::RightToLeft);
    auto *pages = new QTabWidget(this);
    pages->addTab(new QLabel(pages), QStringLiteral("صفحه اصلی"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pages);
}
