#include "ui/ProgramPages.h"

#include "ui/pages/EULAView.h"

View* ProgramPages::MakeAgreementPage() { return new EULAView(&mainAPI, main); }
