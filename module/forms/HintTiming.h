#pragma once

// Application-wide hint timing of the product's windows: hints appear after
// 100 ms and stay up for 500 s (a control that sets its own tool-tip
// duration keeps it).
namespace HintTiming {
constexpr int PauseMs = 100;
constexpr int HidePauseMs = 500000;
void Apply();
} // namespace HintTiming
