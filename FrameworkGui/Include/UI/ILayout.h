/*
 * Defines the contracts between a layout tree and its splitters. Layouts receive rectangles and a
 * splitter controller; the controller numbers the splitters registered with it, keeps their limits
 * and follows the mouse.
 */
#pragma once

#include <Core/Export.h>
#include <Core/IObject.h>
#include <Outside/User/User.h>

#include <utility>

namespace UI {

// Unscoped, so the kinds pass as the plain int that SizeRule and the layout methods take; nothing
// in the type stops a number outside these four.
enum SizeType : int {
    Weight = 0,
    Pixels = 1,
    Fraction = 2,
    Scaled = 3,
};

enum Orientation : int {
    Vertical = 0,
    Horizontal = 1,
};

// How much of its layout's axis an entry takes.
struct SizeRule {
    // A default rule is a weight of 1.0. The meaning of the value depends on kind, so set both
    // together.
    double value = 1.0;
    int kind = Weight;
};

struct ISplitterController;

// A node of a window's layout tree.
struct ZR_INTERFACE ILayout : virtual Core::IObject {
    virtual void Update() = 0;
    virtual void Arrange(HDWP batch, int x, int y, int width, int height, ISplitterController* splitters) = 0;
    virtual void ArrangeDirect(int x, int y, int width, int height, ISplitterController* splitters) = 0;
    virtual void MoveSplit(int before, int after, int delta) = 0;
    virtual void Clear() = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual bool IsVisible() = 0;
    virtual void SetDpi(int dpi) = 0;
};

// The splitters of one layout tree and the drag that moves them.
struct ZR_INTERFACE ISplitterController : virtual Core::IObject {
    virtual bool IsDragging() = 0;
    virtual void Reset(bool forgetSplitters) = 0;
    // The returned number is what ExtendSplitter, SetLimit and GetLimits take.
    virtual int RegisterSplitter(ILayout* owner, int x, int y, int width, int height, int orientation,
                                 int entryIndex) = 0;
    virtual void ExtendSplitter(int splitter, int x, int y, int width, int height, int orientation, int entryIndex) = 0;
    virtual void SetLimit(int splitter, int value, int side) = 0;
    virtual std::pair<int, int> GetLimits(int splitter) = 0;
    virtual void OnMouseMove(LPARAM lParam) = 0;
    virtual bool OnLeftButtonDown(LPARAM lParam) = 0;
    virtual bool OnLeftButtonUp(LPARAM lParam) = 0;
};

} // namespace UI
