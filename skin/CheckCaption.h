// The caption of an end-of-run check button ("창 닫기", "PC 종료"): blue while the
// switch is on, black while off, the button's check and the caption's own toggle
// state (`shownOn`, which a click on the caption flips) kept in step.
#pragma once

#include <QString>

class CLabel;
class CSkinDialog;

void ShowCheckCaption(CSkinDialog& dialog, const QString& button, CLabel& caption, bool& shownOn, bool on);
