#pragma once
// A second appearance dialog, made at start-up with the other windows. Nothing
// opens it: every design change goes through the design dialog.
#include <QDialog>

class TfGraphic : public QDialog
{
    Q_OBJECT
public:
    explicit TfGraphic(QWidget *parent = nullptr);
};

extern TfGraphic *fGraphic;
