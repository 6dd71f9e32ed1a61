// Transport, position display and sound settings: the handlers that connect the controls to Son1.
#include "main.h"

void TForm1::SetUpSoundSettings() {}

void TForm1::BibliothequeClick() {}

void TForm1::LireClick() {}

void TForm1::StopperClick() {}

void TForm1::ResumerClick() {}

void TForm1::Timer1Timer() {}

void TForm1::TpsSon1Scroll() {}

void TForm1::VolumeChange() {}

void TForm1::FrequenceChange() {}

void TForm1::BalanceChange() {}

void TForm1::Label4Click() {}
