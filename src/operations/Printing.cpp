// Printing and print preview of the trace area.
#include "presentation/ZantrelView.h"

void CZantrelView::OnFilePrint() {}
void CZantrelView::OnFilePrintPreview() {}
void CZantrelView::OnPrint(QPainter&, const QRect&) {}
