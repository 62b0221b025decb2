#include "operations/MeasurementLogging.h"

#include "presentation/ZantrelView.h"

void CZantrelView::OnSaveMeasurementData() {}
