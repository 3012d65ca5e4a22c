// Window heights of the screens are outer heights: title bar and borders
// included. These helpers set and read them for any top-level window.
//
// The frame is the platform's real one once the window is shown (the
// offscreen platform reports 2 px on each side; an X server without a window
// manager reports none). Before the first show a frame of
// kDesignFrameHeight is assumed, and the requested outer height is applied
// again as soon as the real frame is known (on show and when the window
// manager moves or re-frames the window).
//
// A fixed-size window stays fixed: its fixed height changes.
#pragma once

class QWidget;

namespace zlv {

// Title bar and borders of the screens as designed, at 96 dpi.
inline constexpr int kDesignFrameHeight = 27;

void setOuterHeight(QWidget *window, int height);
int outerHeight(const QWidget *window);
// Title bar and borders: real once shown, kDesignFrameHeight before.
int frameExtraHeight(const QWidget *window);

}  // namespace zlv
