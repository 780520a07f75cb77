/*
 * Checks drawing by painting into windows or memory device contexts and reading single pixels
 * back. Window tests show a top-level window, let Pump deliver WM_PAINT, and read with
 * ZRUser_ReadPixel in the top window's client coordinates, children included; RGB(10, 20, 30) is
 * the class background and so means that nothing was drawn there. Memory tests select a bitmap
 * into a context and use GetPixel. Handlers and the brushes they use are locals that the windows
 * refer to, so the window is destroyed before its brush is deleted.
 */
#include "TestWindows.h"

#include <Outside/Com/Unknwn.h>
#include <Outside/Gdi/Images.h>
#include <Outside/User/Controls.h>

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using namespace OutsideTests;

namespace {

TEST(Drawing, ChildrenDrawOverTheirParentInTheTopLevelSurface) {
    HBRUSH red = CreateSolidBrush(RGB(200, 0, 0));
    // An empty handler leaves the window to its default behaviour, so the parent shows just its
    // erased class background.
    Handler parent;
    Handler child = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_PAINT) {
            // BeginPaint also validates the update region. Without it the window would stay
            // invalid and WM_PAINT would keep coming.
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(w, &paint);
            RECT all{0, 0, 40, 30};
            FillRect(dc, &all, red);
            HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
            HGDIOBJ old = SelectObject(dc, pen);
            // Rectangle fills with the selected brush as well as outlining, so the null brush is
            // needed to keep the red already there.
            HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
            Rectangle(dc, 0, 0, 40, 30);
            // The old pen goes back before DeleteObject, because a pen must not be deleted while
            // it is selected into a context.
            SelectObject(dc, old);
            SelectObject(dc, oldBrush);
            DeleteObject(pen);
            EndPaint(w, &paint);
            return 0;
        }
        return DefWindowProcW(w, m, wp, lp);
    };
    HWND top = MakeWindow(&parent, 100, 80);
    HWND inner = MakeWindow(&child, 40, 30, top, 20, 10);
    ShowWindow(top, SW_SHOW);
    Pump();
    EXPECT_EQ(ZRUser_ReadPixel(top, 5, 5), RGB(10, 20, 30)) << "the class background";
    EXPECT_EQ(ZRUser_ReadPixel(top, 30, 20), RGB(200, 0, 0));
    // The child sits at (20, 10), so this is its pixel (0, 0).
    EXPECT_EQ(ZRUser_ReadPixel(top, 20, 10), RGB(0, 0, 255)) << "the pen's outline";
    // The last pixel inside the child: 20 + 40 - 1 and 10 + 30 - 1.
    EXPECT_EQ(ZRUser_ReadPixel(top, 59, 39), RGB(0, 0, 255));
    EXPECT_EQ(ZRUser_ReadPixel(top, 60, 40), RGB(10, 20, 30)) << "right and bottom edges are excluded";
    // Moving the child repaints the place it left.
    SetWindowPos(inner, nullptr, 50, 40, 0, 0, SWP_NOSIZE);
    Pump();
    EXPECT_EQ(ZRUser_ReadPixel(top, 30, 20), RGB(10, 20, 30));
    // The child now covers (50, 40) up to but not including (90, 70), and this point lies inside
    // its outline.
    EXPECT_EQ(ZRUser_ReadPixel(top, 60, 50), RGB(200, 0, 0));
    DestroyWindow(top);
    DeleteObject(red);
}

TEST(Drawing, ABitmapStaticDrawsItsImageCentred) {
    // 4 x 2 pixels of one colour, rows of blue, green, red, unused bytes.
    std::vector<std::uint8_t> bits(4 * 2 * 4);
    // Bytes 30, 20, 200 are blue, green, red, so the colour reads back as RGB(200, 20, 30).
    for (std::size_t i = 0; i < bits.size(); i += 4) {
        bits[i] = 30;
        bits[i + 1] = 20;
        bits[i + 2] = 200;
    }
    HBITMAP image = CreateBitmap(4, 2, 1, 32, bits.data());
    ASSERT_NE(image, nullptr);
    Handler parent;
    HWND top = MakeWindow(&parent, 100, 80);
    HWND logo = CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE | SS_BITMAP | SS_CENTERIMAGE, 10, 10, 20, 10,
                                top, nullptr, nullptr, nullptr);
    // STM_SETIMAGE returns the previous image, and a new control has none.
    EXPECT_EQ(SendMessageW(logo, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(image)), 0);
    EXPECT_EQ(SendMessageW(logo, STM_GETIMAGE, IMAGE_BITMAP, 0), reinterpret_cast<LRESULT>(image));
    // Another kind of image is not taken.
    EXPECT_EQ(SendMessageW(logo, STM_SETIMAGE, IMAGE_ICON, 0), 0);
    ShowWindow(top, SW_SHOW);
    Pump();
    // The 20 x 10 static holds the image at (8, 4) of its client area.
    EXPECT_EQ(ZRUser_ReadPixel(top, 10 + 8, 10 + 4), RGB(200, 20, 30));
    // Centring gives (20 - 4) / 2 = 8 and (10 - 2) / 2 = 4. The image therefore ends at column 11
    // and row 5, which is the pixel read here.
    EXPECT_EQ(ZRUser_ReadPixel(top, 10 + 11, 10 + 5), RGB(200, 20, 30));
    // One column left of the image, then one column and one row past its end: the image is neither
    // stretched nor repeated.
    EXPECT_NE(ZRUser_ReadPixel(top, 10 + 7, 10 + 4), RGB(200, 20, 30));
    EXPECT_NE(ZRUser_ReadPixel(top, 10 + 12, 10 + 6), RGB(200, 20, 30));
    DestroyWindow(top);
    // The test still owns the bitmap after handing it to the control and deletes it once the
    // window is gone.
    DeleteObject(image);
}

TEST(Drawing, RedrawWindowPaintsAtOnceWithOrWithoutChildren) {
    int parentPaints = 0, childPaints = 0;
    // Builds one handler per counter. The inner capture refers to the int passed in, not to the
    // parameter, so it stays valid after counting returns.
    auto counting = [](int& count) {
        return [&count](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
            if (m == WM_PAINT) {
                PAINTSTRUCT paint;
                BeginPaint(w, &paint);
                EndPaint(w, &paint);
                ++count;
                return 0;
            }
            return DefWindowProcW(w, m, wp, lp);
        };
    };
    Handler parent = counting(parentPaints);
    Handler child = counting(childPaints);
    HWND top = MakeWindow(&parent, 100, 80);
    HWND inner = MakeWindow(&child, 40, 30, top, 20, 10);
    ShowWindow(top, SW_SHOW);
    Pump();
    struct Case {
        // Parent and Child are the numbers of WM_PAINT messages expected during the call itself.
        UINT Flags;
        int Parent, Child;
    };
    // Painted before the call returns: no message is read in between.
    const Case cases[] = {{RDW_INVALIDATE | RDW_UPDATENOW, 1, 1},
                          {RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN, 1, 1},
                          {RDW_INVALIDATE | RDW_UPDATENOW | RDW_NOCHILDREN, 1, 0},
                          {RDW_INVALIDATE, 0, 0},
                          {RDW_UPDATENOW, 1, 1}}; // what the previous case left
    // The order of the cases matters: the fourth invalidates without painting, and the fifth
    // paints exactly that area without invalidating anything.
    for (const Case& c : cases) {
        parentPaints = childPaints = 0;
        EXPECT_TRUE(RedrawWindow(top, nullptr, nullptr, c.Flags));
        EXPECT_EQ(parentPaints, c.Parent) << c.Flags;
        EXPECT_EQ(childPaints, c.Child) << c.Flags;
    }
    // Validated before the queue is read: nothing is painted.
    RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE);
    // Takes back the invalid area from the line above, so Pump finds no reason to send WM_PAINT.
    RedrawWindow(top, nullptr, nullptr, RDW_VALIDATE);
    parentPaints = childPaints = 0;
    Pump();
    EXPECT_EQ(parentPaints + childPaints, 0);
    // Without WS_CLIPCHILDREN an invalid rectangle of the parent takes the children it covers along.
    RECT covering{25, 15, 30, 20}, beside{70, 60, 90, 70};
    // The rectangle lies wholly inside the child, which covers (20, 10) to (60, 40), so the child
    // has to paint along with the parent.
    InvalidateRect(top, &covering, TRUE);
    Pump();
    EXPECT_EQ(childPaints, 1);
    // This one starts at (70, 60), clear of the child: the parent's count goes to 2 and the
    // child's stays at 1.
    InvalidateRect(top, &beside, TRUE);
    Pump();
    EXPECT_EQ(childPaints, 1);
    EXPECT_EQ(parentPaints, 2);
    // A null window is refused here instead of redrawing the whole desktop.
    EXPECT_FALSE(RedrawWindow(nullptr, nullptr, nullptr, RDW_INVALIDATE));
    DestroyWindow(inner);
    DestroyWindow(top);
}

// Guards against children that repaint just their own invalid piece. The parent erases one
// rectangle around several pieces, so a child has to restore whatever part of itself that
// rectangle covered.
TEST(Drawing, ChildrenRepaintAllOfTheParentsUpdateRectangleOverThem) {
    HBRUSH red = CreateSolidBrush(RGB(200, 0, 0));
    Handler parent;
    Handler child = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_PAINT) {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(w, &paint);
            RECT all{0, 0, 40, 30};
            FillRect(dc, &all, red);
            EndPaint(w, &paint);
            return 0;
        }
        return DefWindowProcW(w, m, wp, lp);
    };
    HWND top = MakeWindow(&parent, 200, 100);
    MakeWindow(&child, 40, 30, top, 10, 10);
    MakeWindow(&child, 40, 30, top, 120, 50);
    ShowWindow(top, SW_SHOW);
    Pump();
    // Two small pieces, one over a corner of each child: the parent erases the rectangle around both.
    RECT first{10, 10, 15, 15}, second{155, 75, 160, 80};
    // Both rectangles are invalidated before messages are read, so they merge into one update
    // whose bounds are (10, 10) to (160, 80).
    InvalidateRect(top, &first, TRUE);
    InvalidateRect(top, &second, TRUE);
    Pump();
    EXPECT_EQ(ZRUser_ReadPixel(top, 12, 12), RGB(200, 0, 0));
    // Inside the first child, which ends at (50, 40), but far from the 5 x 5 piece. It turns to
    // background if the child is clipped to that piece.
    EXPECT_EQ(ZRUser_ReadPixel(top, 45, 35), RGB(200, 0, 0)) << "outside the first piece";
    EXPECT_EQ(ZRUser_ReadPixel(top, 125, 55), RGB(200, 0, 0)) << "outside the second piece";
    EXPECT_EQ(ZRUser_ReadPixel(top, 157, 77), RGB(200, 0, 0));
    // Between the two children and within the merged bounds, so the parent's erasing shows.
    EXPECT_EQ(ZRUser_ReadPixel(top, 80, 40), RGB(10, 20, 30));
    DestroyWindow(top);
    DeleteObject(red);
}

// A presented frame lies between the window's background and its child windows, and it has to
// survive erasing until the owner that presented it drops it.
TEST(Drawing, APresentedFrameStaysOverItsWindowsErasingButUnderItsChildren) {
    HBRUSH red = CreateSolidBrush(RGB(200, 0, 0));
    Handler parent;
    Handler child = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_PAINT) {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(w, &paint);
            RECT all{0, 0, 40, 30};
            FillRect(dc, &all, red);
            EndPaint(w, &paint);
            return 0;
        }
        return DefWindowProcW(w, m, wp, lp);
    };
    HWND top = MakeWindow(&parent, 200, 100);
    MakeWindow(&child, 40, 30, top, 10, 10);
    ShowWindow(top, SW_SHOW);
    Pump();
    // A frame of 150 x 80 pixels, all of one green (bytes blue, green, red, unused).
    std::vector<std::uint8_t> frame(150 * 80 * 4);
    for (std::size_t i = 0; i < frame.size(); i += 4)
        frame[i + 1] = 160;
    // The addresses of these two ints identify the frame's owners; the values are not used.
    int owner = 0, other = 0;
    ASSERT_TRUE(ZRUser_PresentFrame(top, &owner, frame.data(), 150, 80));
    EXPECT_EQ(ZRUser_ReadPixel(top, 100, 50), RGB(0, 160, 0));
    EXPECT_EQ(ZRUser_ReadPixel(top, 20, 20), RGB(200, 0, 0)) << "the child stays above the frame";
    EXPECT_EQ(ZRUser_ReadPixel(top, 170, 90), RGB(10, 20, 30)) << "beyond the frame";
    // The steps run in order on one frame: it survives a plain erase, then a forget by a stranger,
    // and goes when its own owner forgets it.
    struct Step {
        const char* what;
        const void* forgetting;
        COLORREF expected;
    } steps[] = {{"an erase of all", nullptr, RGB(0, 160, 0)},
                 {"another owner forgets nothing", &other, RGB(0, 160, 0)},
                 {"its owner forgets it", &owner, RGB(10, 20, 30)}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.forgetting != nullptr) {
            // Null pixels with a zero size mean "forget my frame". The call succeeds for the
            // stranger too, though the frame stays.
            EXPECT_TRUE(ZRUser_PresentFrame(top, step.forgetting, nullptr, 0, 0));
        }
        // The frame is not removed from the surface by the forget alone in this test; the
        // following erase and paint show what is left.
        InvalidateRect(top, nullptr, TRUE);
        Pump();
        EXPECT_EQ(ZRUser_ReadPixel(top, 100, 50), step.expected);
        EXPECT_EQ(ZRUser_ReadPixel(top, 20, 20), RGB(200, 0, 0));
        EXPECT_EQ(ZRUser_ReadPixel(top, 170, 90), RGB(10, 20, 30));
    }
    // With pixels given, a zero width is an error and not a request to forget.
    EXPECT_FALSE(ZRUser_PresentFrame(top, &owner, frame.data(), 0, 80));
    DestroyWindow(top);
    // The handle is stale after DestroyWindow, so presenting to it fails.
    EXPECT_FALSE(ZRUser_PresentFrame(top, &owner, frame.data(), 150, 80));
    DeleteObject(red);
}

// A lent frame is shown from the owner's own pixels, also when the window paints again, until
// its owner forgets it or presents another.
TEST(Drawing, ALentFrameIsPutBackFromItsOwnersPixels) {
    Handler handler;
    HWND top = MakeWindow(&handler, 120, 60);
    ShowWindow(top, SW_SHOW);
    Pump();
    // The two buffers hold different colours, so a pixel tells which one was shown: green for the
    // lent frame, red for the copied one.
    std::vector<std::uint8_t> lent(100 * 50 * 4), copied(100 * 50 * 4);
    for (std::size_t i = 0; i < lent.size(); i += 4) {
        lent[i + 1] = 160;  // green
        copied[i + 2] = 90; // red
    }
    int owner = 0;
    ASSERT_TRUE(ZRUser_PresentLentFrame(top, &owner, lent.data(), 100, 50));
    EXPECT_EQ(ZRUser_ReadPixel(top, 50, 25), RGB(0, 160, 0));
    EXPECT_EQ(ZRUser_ReadPixel(top, 110, 55), RGB(10, 20, 30)) << "beyond the frame";
    // Changes the buffer after it was presented. With a lent frame the next paint must pick this
    // up, which is why the buffer has to stay alive while it is lent.
    for (std::size_t i = 0; i < lent.size(); i += 4)
        lent[i] = 200; // blue joins in
    InvalidateRect(top, nullptr, TRUE);
    Pump();
    EXPECT_EQ(ZRUser_ReadPixel(top, 50, 25), RGB(0, 160, 200)) << "the owner's pixels as they are now";
    // A copied frame replaces it: the lent pixels are no longer read.
    ASSERT_TRUE(ZRUser_PresentFrame(top, &owner, copied.data(), 100, 50));
    // If the lent pixels were still being read, the repaint would show black in place of the red
    // frame.
    std::fill(lent.begin(), lent.end(), std::uint8_t{0});
    InvalidateRect(top, nullptr, TRUE);
    Pump();
    EXPECT_EQ(ZRUser_ReadPixel(top, 50, 25), RGB(90, 0, 0));
    ASSERT_TRUE(ZRUser_PresentLentFrame(top, &owner, lent.data(), 100, 50));
    // A lent frame is forgotten through the same call as a copied one, with the same owner.
    ASSERT_TRUE(ZRUser_PresentFrame(top, &owner, nullptr, 0, 0));
    InvalidateRect(top, nullptr, TRUE);
    Pump();
    EXPECT_EQ(ZRUser_ReadPixel(top, 50, 25), RGB(10, 20, 30)) << "forgotten";
    EXPECT_FALSE(ZRUser_PresentLentFrame(top, &owner, lent.data(), 0, 50));
    DestroyWindow(top);
    EXPECT_FALSE(ZRUser_PresentLentFrame(top, &owner, lent.data(), 100, 50));
}

// A picture is drawn at once outside a batch of presents; inside one it waits, and whatever
// draws into or reads the window first draws it, so every drawing keeps its order.
TEST(Drawing, APictureWaitingInABatchKeepsItsPlaceAmongTheDrawings) {
    Handler handler;
    HWND top = MakeWindow(&handler, 120, 60);
    ShowWindow(top, SW_SHOW);
    Pump();
    // Makes a one-colour image, four bytes a pixel in the order blue, green, red, unused, with no
    // padding between rows.
    auto solid = [](int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i] = b;
            pixels[i + 1] = g;
            pixels[i + 2] = r;
        }
        return pixels;
    };
    // Not const like the green ones: one case overwrites these pixels while the picture is
    // waiting.
    auto red = solid(100, 50, 200, 0, 0);
    const auto green = solid(120, 60, 0, 160, 0), smallGreen = solid(50, 25, 0, 160, 0);
    int owner = 0, frameOwner = 0;
    // Brings the window back to bare background between cases. ASSERT_TRUE returns from the
    // function it stands in, so a failure here leaves the lambda and not the test.
    auto reset = [&] {
        // The frame of the previous case has to be forgotten first, or the repaint would put it
        // back over the background.
        ASSERT_TRUE(ZRUser_PresentFrame(top, &frameOwner, nullptr, 0, 0));
        InvalidateRect(top, nullptr, TRUE);
        // Paints now instead of waiting for the queue, so the pixel can be read on the next line.
        UpdateWindow(top);
        ASSERT_EQ(ZRUser_ReadPixel(top, 10, 10), RGB(10, 20, 30));
    };

    ASSERT_TRUE(ZRUser_PresentPicture(top, &owner, red.data(), 100, 50));
    EXPECT_EQ(ZRUser_ReadPixel(top, 10, 10), RGB(200, 0, 0)) << "outside a batch, at once";
    EXPECT_EQ(ZRUser_ReadPixel(top, 110, 55), RGB(10, 20, 30)) << "beyond the picture";
    EXPECT_FALSE(ZRUser_PresentPicture(top, &owner, red.data(), 0, 50));

    struct Case {
        const char* what;
        // Runs while the picture is still waiting, between the present and the end of the batch.
        std::function<void()> then;
        // The picture is 100 x 50 and the small frame 50 x 25, so (10, 10) lies in both and (80,
        // 40) in the picture alone.
        COLORREF inside, corner; // at (10, 10) and (80, 40)
    } cases[] = {
        {"a frame over all of it", [&] { ZRUser_PresentFrame(top, &frameOwner, green.data(), 120, 60); },
         RGB(0, 160, 0), RGB(0, 160, 0)},
        {"a frame over a part", [&] { ZRUser_PresentFrame(top, &frameOwner, smallGreen.data(), 50, 25); },
         RGB(0, 160, 0), RGB(200, 0, 0)},
        {"a drawing through a device context",
         [&] {
             // Drawing through a context has to bring the waiting picture out first; otherwise the
             // picture would land over the yellow box at the end of the batch.
             HDC dc = GetDC(top);
             HBRUSH yellow = CreateSolidBrush(RGB(250, 250, 0));
             const RECT box{0, 0, 20, 20};
             FillRect(dc, &box, yellow);
             DeleteObject(yellow);
             ReleaseDC(top, dc);
         },
         RGB(250, 250, 0), RGB(200, 0, 0)},
        {"the owner about to change its pixels",
         [&] {
             // A null window with null pixels asks for the owner's waiting picture to be drawn
             // now, before its pixels change.
             ASSERT_TRUE(ZRUser_PresentPicture(nullptr, &owner, nullptr, 0, 0));
             // Turns the buffer white. Red pixels afterwards prove that the picture was drawn
             // before this line and not at the end of the batch.
             std::fill(red.begin(), red.end(), std::uint8_t{255});
         },
         RGB(200, 0, 0), RGB(200, 0, 0)},
        {"a read of the window", [&] { EXPECT_EQ(ZRUser_ReadPixel(top, 80, 40), RGB(200, 0, 0)); }, RGB(200, 0, 0),
         RGB(200, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        // Rebuilt for each case because an earlier one may have whitened it. This has to happen
        // before the present, since the assignment may replace the buffer that data() points to.
        red = solid(100, 50, 200, 0, 0);
        ZRUser_BeginPresentBatch();
        ASSERT_TRUE(ZRUser_PresentPicture(top, &owner, red.data(), 100, 50));
        c.then();
        ZRUser_EndPresentBatch();
        EXPECT_EQ(ZRUser_ReadPixel(top, 10, 10), c.inside);
        EXPECT_EQ(ZRUser_ReadPixel(top, 80, 40), c.corner);
        // Outside the 100 x 50 picture. The full-size frame alone reaches this far, and the
        // expected corner colour tells that case from the others.
        EXPECT_EQ(ZRUser_ReadPixel(top, 110, 55), c.corner == RGB(0, 160, 0) ? RGB(0, 160, 0) : RGB(10, 20, 30));
    }
    // A picture whose window goes is dropped.
    ZRUser_BeginPresentBatch();
    ASSERT_TRUE(ZRUser_PresentPicture(top, &owner, red.data(), 100, 50));
    // Destroyed while its picture waits, so the end of the batch must not draw into a window that
    // is gone.
    DestroyWindow(top);
    ZRUser_EndPresentBatch();
    // Succeeds with nothing waiting, so an owner can call it without knowing whether a picture is
    // pending.
    EXPECT_TRUE(ZRUser_PresentPicture(nullptr, &owner, nullptr, 0, 0));
    EXPECT_FALSE(ZRUser_PresentPicture(top, &owner, red.data(), 100, 50));
}

// Fixes where a wide pen's pixels fall. The outline straddles the edge: (width - 1) / 2 pixels
// outside, rounded down, and the rest inside, so width 6 gives 2 outside and 4 inside.
TEST(Drawing, RectangleOutlinesAreAsWideAsThePen) {
    // Rectangle(20, 10, 60, 40) with a green brush, by pen width: the outline's pixels on the
    // left edge (x from 10 to 29 on row 25) and on the top edge (y from 0 to 19 on column 40).
    struct Case {
        int width;
        int outside; // outline pixels beyond the left edge
        int inside;  // outline pixels from the left edge inwards
    } cases[] = {{1, 0, 1}, {2, 0, 2}, {3, 1, 2}, {6, 2, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        // Made anew for each case, with the window created and destroyed inside the same pass,
        // because it refers to the loop's current case.
        Handler handler = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
            if (m == WM_PAINT) {
                PAINTSTRUCT paint;
                HDC dc = BeginPaint(w, &paint);
                HPEN pen = CreatePen(PS_SOLID, c.width, RGB(0, 0, 255));
                HBRUSH brush = CreateSolidBrush(RGB(0, 200, 0));
                HGDIOBJ oldPen = SelectObject(dc, pen);
                HGDIOBJ oldBrush = SelectObject(dc, brush);
                Rectangle(dc, 20, 10, 60, 40);
                SelectObject(dc, oldPen);
                SelectObject(dc, oldBrush);
                DeleteObject(pen);
                DeleteObject(brush);
                EndPaint(w, &paint);
                return 0;
            }
            return DefWindowProcW(w, m, wp, lp);
        };
        HWND top = MakeWindow(&handler, 100, 80);
        ShowWindow(top, SW_SHOW);
        Pump();
        const COLORREF background = RGB(10, 20, 30), blue = RGB(0, 0, 255), green = RGB(0, 200, 0);
        // For width 3, column 18 is background, 19 to 21 are blue, and green begins at 22.
        for (int x = 10; x < 30; ++x) {
            const COLORREF expected = x < 20 - c.outside ? background : x < 20 + c.inside ? blue : green;
            EXPECT_EQ(ZRUser_ReadPixel(top, x, 25), expected) << "x " << x;
        }
        for (int y = 0; y < 20; ++y) {
            const COLORREF expected = y < 10 - c.outside ? background : y < 10 + c.inside ? blue : green;
            EXPECT_EQ(ZRUser_ReadPixel(top, 40, y), expected) << "y " << y;
        }
        // The right and bottom edges mirror the left and top ones: the last inside pixel is 59, 39.
        EXPECT_EQ(ZRUser_ReadPixel(top, 59 + c.outside, 25), blue);
        EXPECT_EQ(ZRUser_ReadPixel(top, 60 + c.outside, 25), background);
        EXPECT_EQ(ZRUser_ReadPixel(top, 59 - c.inside, 25), green);
        EXPECT_EQ(ZRUser_ReadPixel(top, 40, 39 + c.outside), blue);
        EXPECT_EQ(ZRUser_ReadPixel(top, 40, 40 + c.outside), background);
        DestroyWindow(top);
    }
}

TEST(Drawing, TextIsDrawnWithTheSelectedFontAndMeasured) {
    std::u16string text = u"Odstrani";
    // Filled in by the paint handler, so they hold sizes only after Pump has run.
    SIZE shortExtent{}, longExtent{};
    Handler painter = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_PAINT) {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(w, &paint);
            // A negative height asks for characters 16 pixels high, not counting the extra leading
            // of the line.
            HFONT font =
                CreateFontW(-16, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0, u"Segoe UI");
            HGDIOBJ old = SelectObject(dc, font);
            // Without this the text's box would be filled with the background colour behind the
            // letters.
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, RGB(0, 0, 0));
            TextOutW(dc, 4, 4, text.c_str(), static_cast<int>(text.size()));
            // Three of the eight characters are measured first, so the widths can be compared
            // without knowing the font's exact metrics.
            GetTextExtentPoint32W(dc, text.c_str(), 3, &shortExtent);
            GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &longExtent);
            SelectObject(dc, old);
            DeleteObject(font);
            EndPaint(w, &paint);
            return 0;
        }
        return DefWindowProcW(w, m, wp, lp);
    };
    HWND top = MakeWindow(&painter, 200, 40);
    ShowWindow(top, SW_SHOW);
    Pump();
    EXPECT_GT(longExtent.cx, shortExtent.cx);
    // The line is at least as high as the characters, and the upper bound catches a font of the
    // wrong size.
    EXPECT_GE(longExtent.cy, 16);
    EXPECT_LT(longExtent.cy, 30);
    int dark = 0, outside = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x) {
            const COLORREF c = ZRUser_ReadPixel(top, x, y);
            // The class background has channels below 80 too, so it is excluded by name; otherwise
            // the empty window would count as dark.
            const bool isDark = GetRValue(c) < 80 && GetGValue(c) < 80 && GetBValue(c) < 80 && c != RGB(10, 20, 30);
            // The measured box, moved to (4, 4) where the text was drawn. Dark pixels outside it
            // would mean that measuring and drawing disagree.
            const bool inside = x >= 4 && x < 4 + longExtent.cx && y >= 4 && y < 4 + longExtent.cy;
            dark += isDark && inside;
            outside += isDark && !inside;
        }
    // A loose lower bound, enough to show that letters were drawn without tying the test to one
    // rasteriser.
    EXPECT_GT(dark, 50);
    EXPECT_EQ(outside, 0);
    DestroyWindow(top);
}

// The family is replaced when the font is resolved, while the font object keeps what the program
// asked for.
TEST(Drawing, WindowsFamiliesMapToInstalledFreeFonts) {
    const struct {
        const char16_t* Face;
        const char* Family;
    } cases[] = {{u"Segoe UI", "DejaVu Sans"},         {u"Tahoma", "DejaVu Sans"},
                 {u"Consolas", "DejaVu Sans Mono"},    {u"Cascadia Mono", "DejaVu Sans Mono"},
                 {u"Courier New", "DejaVu Sans Mono"}, {u"Times New Roman", "DejaVu Serif"}};
    for (const auto& c : cases) {
        // No quality or pitch hint is given, so the face name is what selects the family.
        HFONT font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, c.Face);
        char family[64] = {};
        ASSERT_GT(ZRGdi_ResolveFontFamily(font, family, sizeof family), 0);
        EXPECT_STREQ(family, c.Family);
        // Programs read the font back and may create others from it, so the face and height must
        // be the requested ones and not the substitute's.
        LOGFONTW logical{};
        ASSERT_EQ(GetObjectW(font, sizeof logical, &logical), static_cast<int>(sizeof logical));
        EXPECT_EQ(std::u16string(logical.lfFaceName), std::u16string(c.Face));
        EXPECT_EQ(logical.lfHeight, -12);
        EXPECT_TRUE(DeleteObject(font));
        // The first deletion ends the handle, so the second has to report failure.
        EXPECT_FALSE(DeleteObject(font));
    }
}

TEST(Drawing, ObjectsAndDeviceContextsRefuseStaleHandles) {
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    EXPECT_EQ(GetObjectType(brush), static_cast<DWORD>(OBJ_BRUSH));
    DeleteObject(brush);
    EXPECT_EQ(GetObjectType(brush), 0u);
    EXPECT_EQ(FillRect(nullptr, nullptr, brush), 0);
    // Deleting a stock object reports success but leaves it usable, as the next line checks.
    EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));
    EXPECT_EQ(GetObjectType(GetStockObject(WHITE_BRUSH)), static_cast<DWORD>(OBJ_BRUSH)) << "stock objects stay";
    EXPECT_EQ(SetTextColor(nullptr, 0), CLR_INVALID);
}

TEST(Com, IdentifiersAndResults) {
    const GUID a = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    EXPECT_TRUE(IsEqualGUID(a, IID_IUnknown));
    // S_FALSE is 1. Success is any result that is not negative, so it must not be tested by
    // comparing with S_OK.
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_TRUE(FAILED(E_NOINTERFACE));
    // The macro sets the failure bit and facility 7 over the Win32 code: 5 becomes 0x80070005.
    EXPECT_EQ(HRESULT_FROM_WIN32(5), static_cast<HRESULT>(0x80070005));
    // The first three fields take 4 + 2 + 2 bytes, so the eight-byte array begins at offset 8.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&IID_IUnknown);
    EXPECT_EQ(bytes[8], 0xC0) << "GUID memory layout";
}

TEST(Drawing, MemoryContextsAndBlockTransfers) {
    HDC memory = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(memory, 8, 4);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(GetPixel(memory, 0, 0), RGB(0, 0, 0)) << "the first bitmap, 1 x 1 black";
    // Kept so that it can be selected again before the 8 x 4 bitmap is deleted.
    HGDIOBJ first = SelectObject(memory, bitmap);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(GetPixel(memory, 7, 3), RGB(0, 0, 0)) << "compatible bitmaps start black";
    // Two columns of colour, then a copy of the left half over the overlapping right part of
    // the same bitmap: the source is read before it is written.
    const RECT left{0, 0, 2, 4};
    const RECT next{2, 0, 4, 4};
    FillRect(memory, &left, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    FillRect(memory, &next, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    // Columns 0 to 3 go to 2 to 5, leaving white in 0 to 3, grey in 4 and 5, and black after that.
    EXPECT_TRUE(BitBlt(memory, 2, 0, 4, 4, memory, 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(memory, 3, 1), RGB(255, 255, 255));
    // A copy made column by column from the left, without a buffer, would have overwritten the
    // grey source first and left white here.
    EXPECT_EQ(GetPixel(memory, 5, 1), RGB(128, 128, 128));
    EXPECT_EQ(GetPixel(memory, 6, 1), RGB(0, 0, 0));

    HDC other = CreateCompatibleDC(memory);
    HBITMAP big = CreateCompatibleBitmap(other, 16, 8);
    SelectObject(other, big);
    // Doubles the size, so column 7 comes from source column 3 (white) and column 10 from column 5
    // (grey).
    EXPECT_TRUE(StretchBlt(other, 0, 0, 16, 8, memory, 0, 0, 8, 4, SRCCOPY));
    EXPECT_EQ(GetPixel(other, 7, 7), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(other, 10, 0), RGB(128, 128, 128));
    EXPECT_FALSE(BitBlt(other, 0, 0, 4, 4, memory, 0, 0, 0x00EE0086)) << "only SRCCOPY";
    EXPECT_FALSE(BitBlt(other, 0, 0, 4, 4, nullptr, 0, 0, SRCCOPY));

    // Bottom-up pixels land upside down, top-down ones as they are.
    const std::uint32_t pixels[2] = {0x00FF0000, 0x000000FF}; // rows: red, then blue
    BITMAPINFO info{};
    // One pixel wide and two high at 32 bits. A positive height means that the first row in memory
    // is the bottom one.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 1, 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    // The result is the number of rows set, so 2 is full success and 0, further down, is failure.
    EXPECT_EQ(SetDIBitsToDevice(other, 0, 0, 1, 2, 0, 0, 0, 2, pixels, &info, DIB_RGB_COLORS), 2);
    EXPECT_EQ(GetPixel(other, 0, 0), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(other, 0, 1), RGB(255, 0, 0));
    // A negative height makes the same pixels top-down. They go to column 1, so the earlier result
    // does not interfere.
    info.bmiHeader.biHeight = -2;
    EXPECT_EQ(SetDIBitsToDevice(other, 1, 0, 1, 2, 0, 0, 0, 2, pixels, &info, DIB_RGB_COLORS), 2);
    EXPECT_EQ(GetPixel(other, 1, 0), RGB(255, 0, 0));
    // 24-bit pixels are refused as a whole.
    info.bmiHeader.biBitCount = 24;
    EXPECT_EQ(SetDIBitsToDevice(other, 0, 0, 1, 2, 0, 0, 0, 2, pixels, &info, DIB_RGB_COLORS), 0);

    // Takes the bitmap out of the context, so that it can be deleted.
    SelectObject(memory, first);
    DeleteObject(bitmap);
    DeleteObject(big);
    EXPECT_TRUE(DeleteDC(memory));
    EXPECT_TRUE(DeleteDC(other));
    EXPECT_FALSE(DeleteDC(other));
}

} // namespace

TEST(Drawing, DashedPensDrawTheirPatternAndWidePensDrawSolid) {
    HDC memory = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(memory, 60, 6);
    HGDIOBJ first = SelectObject(memory, bitmap);
    const RECT all{0, 0, 60, 6};
    FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // A 1-pixel dashed line on row 1: 18 pixels on, 6 off, from its first point.
    HPEN dashed = CreatePen(PS_DASH, 1, RGB(127, 127, 127));
    HGDIOBJ oldPen = SelectObject(memory, dashed);
    MoveToEx(memory, 0, 1, nullptr);
    LineTo(memory, 60, 1);
    // One character per pixel, so a failure prints the dash pattern instead of a list of
    // coordinates.
    std::string pattern;
    // 48 pixels are two full periods of 18 + 6, which also checks that the pattern repeats.
    for (int x = 0; x < 48; ++x)
        pattern += GetPixel(memory, x, 1) == RGB(127, 127, 127) ? '#' : '.';
    EXPECT_EQ(pattern, std::string(18, '#') + std::string(6, '.') + std::string(18, '#') + std::string(6, '.'));
    // A dashed pen wider than a pixel draws solid, as the platform's styled pens do; the
    // next solid line is not dashed by the pen before it.
    HPEN wide = CreatePen(PS_DASH, 2, RGB(255, 0, 0));
    SelectObject(memory, wide);
    MoveToEx(memory, 0, 4, nullptr);
    LineTo(memory, 60, 4);
    // In the 18 on, 6 off pattern columns 20 and 22 would fall into the first gap, while 5 and 40
    // would be drawn either way.
    for (int x : {5, 20, 22, 40})
        EXPECT_EQ(GetPixel(memory, x, 4), RGB(255, 0, 0)) << x;
    // Takes the wide pen out of the context before both pens are deleted.
    SelectObject(memory, oldPen);
    DeleteObject(dashed);
    DeleteObject(wide);
    SelectObject(memory, first);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

TEST(Drawing, AGroupBoxRepaintKeepsTheControlsInsideIt) {
    HBRUSH red = CreateSolidBrush(RGB(200, 0, 0));
    Handler parent;
    Handler inside = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_PAINT) {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(w, &paint);
            RECT all{0, 0, 30, 20};
            FillRect(dc, &all, red);
            EndPaint(w, &paint);
            return 0;
        }
        return DefWindowProcW(w, m, wp, lp);
    };
    HWND top = MakeWindow(&parent, 120, 90);
    // The group box and the red window are siblings, not parent and child. They overlap, so a
    // group box that erased its interior would wipe the other window.
    HWND group = CreateWindowExW(0, u"Button", u"Group", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 5, 5, 100, 70, top,
                                 nullptr, nullptr, nullptr);
    ASSERT_NE(group, nullptr);
    // Covers (30, 30) to (60, 50), well within the group box's (5, 5) to (105, 75).
    MakeWindow(&inside, 30, 20, top, 30, 30);
    ShowWindow(top, SW_SHOW);
    Pump();
    // Asserted before the real check, because the test means nothing unless the red window was
    // there to begin with.
    ASSERT_EQ(ZRUser_ReadPixel(top, 40, 40), RGB(200, 0, 0));
    // The group box alone repaints: its frame and label, not its interior.
    InvalidateRect(group, nullptr, TRUE);
    // Paints the group box at once; Pump then handles whatever else the invalidation left in the
    // queue.
    UpdateWindow(group);
    Pump();
    EXPECT_EQ(ZRUser_ReadPixel(top, 40, 40), RGB(200, 0, 0));
    DestroyWindow(top);
    DeleteObject(red);
}

namespace {

TEST(Drawing, SystemColoursAndTheirBrushes) {
    EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), RGB(0, 120, 215));
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
    // An unknown index gives 0, which is also the value of black. GetSysColorBrush tells the two
    // apart by returning null.
    EXPECT_EQ(GetSysColor(999), 0u);
    HBRUSH highlight = GetSysColorBrush(COLOR_HIGHLIGHT);
    ASSERT_NE(highlight, nullptr);
    // The brush belongs to the system and is shared between callers, which is why this test does
    // not delete it.
    EXPECT_EQ(GetSysColorBrush(COLOR_HIGHLIGHT), highlight) << "one brush per colour";
    EXPECT_EQ(GetSysColorBrush(999), nullptr);
    // The brush paints its colour.
    Handler painter = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_PAINT) {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(w, &paint);
            RECT all{0, 0, 20, 20};
            FillRect(dc, &all, highlight);
            EndPaint(w, &paint);
            return 0;
        }
        return DefWindowProcW(w, m, wp, lp);
    };
    HWND top = MakeWindow(&painter, 40, 40);
    ShowWindow(top, SW_SHOW);
    Pump();
    EXPECT_EQ(ZRUser_ReadPixel(top, 5, 5), RGB(0, 120, 215));
    DestroyWindow(top);
}

} // namespace

namespace {

// Rows of a memory picture: '#' where the pixel has the colour, '.' elsewhere.
std::string Rows(HDC dc, int x0, int x1, int y, COLORREF colour) {
    // x1 itself is excluded, so 40 to 52 yields twelve characters.
    std::string row;
    for (int x = x0; x < x1; ++x)
        row += GetPixel(dc, x, y) == colour ? '#' : '.';
    return row;
}

TEST(Drawing, EllipsesPolygonsAndAngleArcsFillWithTheBrushAndOutlineWithThePen) {
    HDC memory = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(memory, 80, 60);
    HGDIOBJ first = SelectObject(memory, bitmap);
    const RECT all{0, 0, 80, 60};
    FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HBRUSH green = CreateSolidBrush(RGB(0, 200, 0));
    HPEN black = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HGDIOBJ oldBrush = SelectObject(memory, green);
    HGDIOBJ oldPen = SelectObject(memory, black);
    // A 6 x 6 circle: inside the box only, filled, its outline on the box's edge pixels.
    EXPECT_TRUE(Ellipse(memory, 10, 10, 16, 16));
    // The box runs from 10 to 15 in both directions, and this point is inside the outline.
    EXPECT_EQ(GetPixel(memory, 12, 12), RGB(0, 200, 0)) << "the brush fills it";
    EXPECT_EQ(GetPixel(memory, 10, 13), RGB(0, 0, 0)) << "the pen on the left edge";
    EXPECT_EQ(GetPixel(memory, 16, 13), RGB(255, 255, 255)) << "the right edge is excluded";
    EXPECT_EQ(GetPixel(memory, 13, 16), RGB(255, 255, 255)) << "the bottom edge is excluded";
    // The box's corner lies outside the curve, so the shape is not drawn as a rectangle.
    EXPECT_EQ(GetPixel(memory, 10, 10), RGB(255, 255, 255)) << "the corner stays outside";
    // A polygon with a hole by the alternate rule: a five-pointed star's centre stays empty.
    const POINT star[] = {{50, 2}, {58, 26}, {38, 11}, {62, 11}, {42, 26}};
    EXPECT_TRUE(Polygon(memory, star, 5));
    // The star's lines go round the centre twice. By the alternate rule an even count is outside,
    // whereas the winding rule would fill it.
    EXPECT_EQ(GetPixel(memory, 50, 15), RGB(255, 255, 255)) << "alternate filling";
    // Inside the upper point of the star, which the outline goes round once, so it is filled.
    EXPECT_EQ(GetPixel(memory, 50, 7), RGB(0, 200, 0));
    // One point does not make a polygon.
    EXPECT_FALSE(Polygon(memory, star, 1));
    // The null brush outlines only.
    SelectObject(memory, GetStockObject(NULL_BRUSH));
    EXPECT_TRUE(Ellipse(memory, 20, 10, 40, 30));
    // The centre of the circle keeps the white of the bitmap, while the pen still marks its left
    // edge.
    EXPECT_EQ(GetPixel(memory, 30, 20), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(memory, 20, 20), RGB(0, 0, 0));
    // An arc of radius 10 about (20, 50) from 0 sweeping 90 degrees: anticlockwise on the
    // screen, from the right to the top, after a line from the current position.
    MoveToEx(memory, 0, 50, nullptr);
    // The arc starts at (30, 50) and ends at (20, 40). The current position is (0, 50), so a line
    // along row 50 comes first.
    EXPECT_TRUE(AngleArc(memory, 20, 50, 10, 0.0f, 90.0f));
    EXPECT_EQ(GetPixel(memory, 5, 50), RGB(0, 0, 0)) << "the line to the arc's start";
    EXPECT_EQ(GetPixel(memory, 20, 40), RGB(0, 0, 0)) << "the top of the circle";
    EXPECT_EQ(GetPixel(memory, 20, 60 - 1), RGB(255, 255, 255)) << "not the bottom";
    // About 10 pixels from the centre in the next quadrant, so it would be black if the sweep went
    // past 90 degrees.
    EXPECT_EQ(GetPixel(memory, 13, 43), RGB(255, 255, 255)) << "not the upper left";
    POINT at{};
    // Called for its last argument, which receives the position held before the move.
    MoveToEx(memory, 0, 0, &at);
    EXPECT_EQ(at.x, 20);
    EXPECT_EQ(at.y, 40) << "the position ends at the arc's end";
    // A dotted pen: three on, three off along a line.
    HPEN dotted = CreatePen(PS_DOT, 1, RGB(127, 127, 127));
    SelectObject(memory, dotted);
    MoveToEx(memory, 40, 55, nullptr);
    LineTo(memory, 80, 55);
    // Two periods of six pixels, counted from the line's first point.
    EXPECT_EQ(Rows(memory, 40, 52, 55, RGB(127, 127, 127)), "###...###...");
    SelectObject(memory, oldPen);
    SelectObject(memory, oldBrush);
    DeleteObject(dotted);
    DeleteObject(black);
    DeleteObject(green);
    SelectObject(memory, first);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

// A push button's icon (BM_SETIMAGE) goes before its text: at the left edge with BS_LEFT,
// centred with the text by BS_CENTER, scaled to 16 pixels at 96 DPI.
TEST(Drawing, APushButtonDrawsItsIconBeforeTheText) {
    // An 8 x 8 source, smaller than the 16 pixels it is drawn at, so the test sees the scaling as
    // well as the position.
    cairo_surface_t* red = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    cairo_t* cr = cairo_create(red);
    cairo_set_source_rgb(cr, 1.0, 0.0, 0.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    // TRUE asks for an icon; FALSE, as the bitmap test below passes, gives a plain bitmap. The
    // check with ZRGdi_IsIcon makes sure of the kind before it is used.
    HGDIOBJ icon = ZRGdi_CreateBitmapFromSurface(red, TRUE);
    cairo_surface_destroy(red);
    ASSERT_NE(icon, nullptr);
    ASSERT_TRUE(ZRGdi_IsIcon(icon));
    Handler parent;
    HWND top = MakeWindow(&parent, 300, 110);
    // Creates a button of 200 x 30 with the shared icon at the given height. The buttons are
    // stacked at 0, 40 and 70 so that they do not overlap.
    const auto make = [&](DWORD align, int y) {
        HWND button = CreateWindowExW(0, u"Button", u"Uredi", WS_CHILD | WS_VISIBLE | align, 0, y, 200, 30, top,
                                      nullptr, nullptr, nullptr);
        // BM_SETIMAGE returns the previous image, none for a new button.
        EXPECT_EQ(SendMessageW(button, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon)), 0);
        return button;
    };
    make(BS_LEFT, 0);
    make(BS_CENTER, 40);
    ShowWindow(top, SW_SHOW);
    Pump();
    const auto redAt = [&](int x, int y) { return ZRUser_ReadPixel(top, x, y) == RGB(255, 0, 0); };
    // 16 x 16 from (4, 7) of the left button.
    EXPECT_TRUE(redAt(4, 7));
    // The icon is centred vertically at (30 - 16) / 2 = 7, so its last pixel is (4 + 15, 7 + 15).
    EXPECT_TRUE(redAt(19, 22));
    EXPECT_FALSE(redAt(20, 15));
    EXPECT_FALSE(redAt(3, 15));
    // Centred: the icon's columns lie left of the middle, the text's to its right.
    int first = -1, last = -1;
    // Scans the middle row of the second button for the red stretch instead of fixing its place,
    // which depends on the width of the text.
    for (int x = 0; x < 200; ++x)
        if (redAt(x, 40 + 15)) {
            if (first < 0)
                first = x;
            last = x;
        }
    EXPECT_EQ(last - first + 1, 16);
    // The button's middle is column 100. The icon has to start well in from the left edge and end
    // before the middle, leaving room for the text.
    EXPECT_GT(first, 40);
    EXPECT_LT(last, 100);
    // A disabled button's icon is grey and faint over the face: no red, equal channels.
    HWND disabled = make(BS_LEFT, 70);
    EnableWindow(disabled, FALSE);
    Pump();
    // The face is sampled near the top of the button, away from icon and text. The other point
    // lies inside the icon, which covers rows 77 to 92 there.
    const COLORREF face = ZRUser_ReadPixel(top, 100, 70 + 3), greyed = ZRUser_ReadPixel(top, 10, 70 + 15);
    EXPECT_NE(greyed, RGB(255, 0, 0));
    EXPECT_NE(greyed, face) << "the icon is still drawn";
    // Equal channels mean grey; together with the two checks above, the icon is neither red nor
    // missing.
    EXPECT_EQ(GetRValue(greyed), GetGValue(greyed));
    EXPECT_EQ(GetGValue(greyed), GetBValue(greyed));
    DestroyWindow(top);
    // The buttons refer to the icon until they are destroyed, so the test deletes it last.
    DeleteObject(icon);
}

// A bitmap (BM_SETIMAGE with IMAGE_BITMAP) is drawn at its own size before the text, centred
// vertically; the text moves right by its width.
TEST(Drawing, APushButtonDrawsItsBitmapAtItsOwnSize) {
    // Wider than high and not 16 pixels either way, so scaling it like an icon would show.
    cairo_surface_t* blue = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 24, 12);
    cairo_t* cr = cairo_create(blue);
    cairo_set_source_rgb(cr, 0.0, 0.0, 1.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    HGDIOBJ bitmap = ZRGdi_CreateBitmapFromSurface(blue, FALSE);
    cairo_surface_destroy(blue);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_FALSE(ZRGdi_IsIcon(bitmap));
    Handler parent;
    HWND top = MakeWindow(&parent, 300, 40);
    HWND button = CreateWindowExW(0, u"Button", u"Uredi", WS_CHILD | WS_VISIBLE | BS_LEFT, 0, 0, 200, 30, top, nullptr,
                                  nullptr, nullptr);
    EXPECT_EQ(SendMessageW(button, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)), 0);
    // The button hands back the very handle it was given.
    EXPECT_EQ(SendMessageW(button, BM_GETIMAGE, IMAGE_BITMAP, 0), reinterpret_cast<LRESULT>(bitmap));
    ShowWindow(top, SW_SHOW);
    Pump();
    const auto blueAt = [&](int x, int y) { return ZRUser_ReadPixel(top, x, y) == RGB(0, 0, 255); };
    // 24 x 12 from (4, 9): the button is 30 high.
    EXPECT_TRUE(blueAt(4, 9));
    // The last pixel of the bitmap: 4 + 24 - 1 and 9 + 12 - 1, where 9 is (30 - 12) / 2.
    EXPECT_TRUE(blueAt(27, 20));
    // One pixel past the right side, then one above and one below, so the size is checked on three
    // sides.
    EXPECT_FALSE(blueAt(28, 15));
    EXPECT_FALSE(blueAt(15, 8));
    EXPECT_FALSE(blueAt(15, 21));
    // The text begins right of the bitmap and its gap.
    bool textBefore = false;
    // Column 2 lies left of the bitmap, so this is the plain button colour to compare with.
    const COLORREF face = ZRUser_ReadPixel(top, 2, 15);
    // Columns 28 to 31 are the gap after the bitmap; a single pixel that differs from the face
    // means that the text starts too early.
    for (int x = 28; x < 32; ++x)
        for (int y = 5; y < 25; ++y)
            textBefore = textBefore || ZRUser_ReadPixel(top, x, y) != face;
    EXPECT_FALSE(textBefore);
    bool text = false;
    // Looks for a pixel that is not the face from column 32 on, so that the empty gap above cannot
    // pass just because no text was drawn.
    for (int x = 32; x < 80; ++x)
        for (int y = 5; y < 25; ++y)
            text = text || ZRUser_ReadPixel(top, x, y) != face;
    EXPECT_TRUE(text);
    DestroyWindow(top);
    DeleteObject(bitmap);
}

} // namespace
