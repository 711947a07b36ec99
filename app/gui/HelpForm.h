#pragma once
// The usage window: the usage text and an OK button in a fixed frame.

#include <QDialog>

class QLabel;
class QPushButton;

class THelpFrm : public QDialog {
  Q_OBJECT
public:
  explicit THelpFrm(QWidget* parent = nullptr);

  QLabel* lblHelpText = nullptr;
  QPushButton* btnOK = nullptr;
};
