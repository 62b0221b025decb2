// Writing the operator's settings into the unit.
#include "presentation/ZantrelView.h"

void CZantrelView::OnSetupUnit() {}
