// Placement of the trace snapshot on the printed page.
#pragma once

struct PrintRect {
    int x;
    int y;
    int w;
    int h;
    bool operator==(const PrintRect&) const = default;
};

// Scales the snapshot (bitmapW × bitmapH pixels) to the page's drawing rectangle
// (pageW × pageH device units), keeping a 10-unit margin: when the height limits, the
// picture fills the height and is centred across; otherwise (also for equal scales) it
// fills the width from x 10. The top is always at 10. An empty snapshot or page, or a page
// too small for the margins, gives a rectangle of no size.
PrintRect ComputePrintRect(int pageW, int pageH, int bitmapW, int bitmapH);
