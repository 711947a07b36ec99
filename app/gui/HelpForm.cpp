/*
 * Builds a fixed-size dialog holding one mouse-selectable plain-text label and a default OK button
 * that accepts it, centred on the parent's screen or the primary screen.
 */
#include "app/gui/HelpForm.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

THelpFrm::THelpFrm(QWidget* parent) : QDialog(parent) {
  setObjectName("HelpFrm");
  setFont(QFont("Tahoma", 8));
  setFixedSize(688, 131);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  lblHelpText = new QLabel(this);
  lblHelpText->setObjectName("lblHelpText");
  lblHelpText->move(8, 8);
  lblHelpText->setTextFormat(Qt::PlainText);
  lblHelpText->setTextInteractionFlags(Qt::TextSelectableByMouse);
  btnOK = new QPushButton(tr("OK"), this);
  btnOK->setObjectName("btnOK");
  btnOK->setGeometry(307, 96, 75, 25);
  btnOK->setDefault(true);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  // Centring uses the dialog's own fixed rect, so this works before the dialog is first shown.
  if (QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}
