/*
 * Keeps a tree of views, in which a parent deletes its children, and a list of what each view has
 * drawn. A child gets its window through _Attach when it joins an attached parent and loses it
 * through _Detach when removed, with hooks called on the way. The stroke and fill calls only go
 * through _Record into fDrawing, which fDrawingMutex guards and DrawingOperations hands out.
 * Screen conversions climb the parent chain up to the window.
 */
#include <Bitmap.h>
#include <View.h>
#include <Window.h>

#include "InputPrivate.h"

#include <algorithm>
#include <cstring>

const drawing_pattern B_SOLID_HIGH = {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
const drawing_pattern B_SOLID_LOW = {{0, 0, 0, 0, 0, 0, 0, 0}};

BView::BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags)
	: BHandler(name),
	  fFrame(frame),
	  fResizingMode(resizingMode),
	  fFlags(flags)
{
}

BView::~BView()
{
	if (fParent != nullptr)
		RemoveSelf();
	// Removal comes before delete, so any detach hooks still due run while the child is whole, and
	// its destructor finds no parent.
	while (!fChildren.empty()) {
		BView* child = fChildren.back();
		RemoveChild(child);
		delete child;
	}
}

void BView::AttachedToWindow() {}

void BView::AllAttached() {}

void BView::DetachedFromWindow() {}

void BView::AllDetached() {}

void BView::AddChild(BView* child, BView* before)
{
	if (child == NULL || child->fParent != nullptr || child == this)
		return;
	// With NULL, or a view that is not a child here, find gives the end and the child goes last.
	auto position = std::find(fChildren.begin(), fChildren.end(), before);
	fChildren.insert(position, child);
	child->fParent = this;
	if (fWindow != nullptr) {
		child->_Attach(fWindow);
		// A second pass, so that AllAttached finds the whole subtree in the window.
		child->_CallAllAttached();
	}
}

bool BView::RemoveChild(BView* child)
{
	auto found = std::find(fChildren.begin(), fChildren.end(), child);
	if (child == NULL || found == fChildren.end())
		return false;
	// The child is still linked to its parent here, so the detach hooks can reach it.
	if (child->fWindow != nullptr)
		child->_Detach();
	fChildren.erase(found);
	child->fParent = nullptr;
	return true;
}

bool BView::RemoveSelf()
{
	return fParent != nullptr && fParent->RemoveChild(this);
}

BView* BView::ChildAt(int32 index) const
{
	if (index < 0 || index >= CountChildren())
		return NULL;
	return fChildren[index];
}

BView* BView::FindView(const char* name) const
{
	if (name == NULL)
		return NULL;
	// Depth first: the view itself, then each child's whole subtree before the next child.
	if (std::strcmp(Name(), name) == 0)
		return const_cast<BView*>(this);
	for (BView* child : fChildren) {
		if (BView* found = child->FindView(name))
			return found;
	}
	return NULL;
}

BRect BView::Bounds() const
{
	return BRect(0, 0, fFrame.Width(), fFrame.Height());
}

void BView::MoveTo(float x, float y)
{
	fFrame.OffsetTo(x, y);
}

void BView::ResizeTo(float width, float height)
{
	fFrame.right = fFrame.left + width;
	fFrame.bottom = fFrame.top + height;
}

void BView::GetPreferredSize(float* width, float* height)
{
	if (width != NULL)
		*width = fFrame.Width();
	if (height != NULL)
		*height = fFrame.Height();
}

void BView::ResizeToPreferred()
{
	float width, height;
	GetPreferredSize(&width, &height);
	ResizeTo(width, height);
}

void BView::Show()
{
	fHideCount--;
}

void BView::Hide()
{
	fHideCount++;
}

bool BView::IsHidden(const BView* lookingFrom) const
{
	// One hidden ancestor is enough. The walk stops before lookingFrom, whose own state is not
	// counted; if that is not an ancestor, the walk goes on to the top.
	for (const BView* view = this; view != NULL && view != lookingFrom; view = view->fParent) {
		if (view->fHideCount > 0)
			return true;
	}
	return false;
}

bool BView::IsHidden() const
{
	return IsHidden(NULL);
}

void BView::SetViewColor(uint8 r, uint8 g, uint8 b, uint8 a)
{
	fViewColor = rgb_color{r, g, b, a};
}

void BView::SetHighColor(uint8 r, uint8 g, uint8 b, uint8 a)
{
	fHighColor = rgb_color{r, g, b, a};
}

float BView::StringWidth(const char* string) const
{
	return string != NULL ? StringWidth(string, (int32)std::strlen(string)) : 0.0f;
}

float BView::StringWidth(const char* string, int32 length) const
{
	if (string == NULL)
		return 0.0f;
	int32 characters = 0;
	for (int32 i = 0; i < length && string[i] != '\0'; i++) {
		// Count lead bytes only: continuation bytes of UTF-8 are 10xxxxxx.
		if (((uint8)string[i] & 0xC0) != 0x80)
			characters++;
	}
	// Each character is taken as half the font size wide: 5 characters at size 12 give 30.
	return characters * fFontSize * 0.5f;
}

void BView::MouseDown(BPoint) {}

void BView::Draw(BRect) {}

void BView::_Record(platform::DrawingKind kind, BPoint p1, BPoint p2, BPoint p3, BRect rect,
	drawing_pattern fill, const BBitmap* bitmap)
{
	// Colours and pen size are taken now, so later changes do not alter what is already recorded.
	platform::DrawingOperation operation{kind, {p1, p2, p3}, rect, bitmap, fHighColor, fLowColor,
		fPenSize, fill};
	std::lock_guard<std::mutex> guard(fDrawingMutex);
	fDrawing.push_back(operation);
}

void BView::StrokeRect(BRect rect, drawing_pattern fill)
{
	_Record(platform::DrawingKind::StrokeRect, BPoint(), BPoint(), BPoint(), rect, fill);
}

void BView::FillRect(BRect rect, drawing_pattern fill)
{
	_Record(platform::DrawingKind::FillRect, BPoint(), BPoint(), BPoint(), rect, fill);
}

void BView::StrokeLine(BPoint start, BPoint end, drawing_pattern fill)
{
	_Record(platform::DrawingKind::StrokeLine, start, end, BPoint(), BRect(), fill);
}

void BView::StrokeTriangle(BPoint p1, BPoint p2, BPoint p3, drawing_pattern fill)
{
	_Record(platform::DrawingKind::StrokeTriangle, p1, p2, p3, BRect(), fill);
}

void BView::FillTriangle(BPoint p1, BPoint p2, BPoint p3, drawing_pattern fill)
{
	_Record(platform::DrawingKind::FillTriangle, p1, p2, p3, BRect(), fill);
}

void BView::DrawBitmap(const BBitmap* bitmap, BPoint where)
{
	if (bitmap == NULL)
		return;
	BRect covered = bitmap->Bounds().OffsetToCopy(where.x, where.y);
	_Record(platform::DrawingKind::DrawBitmap, where, BPoint(), BPoint(), covered, B_SOLID_HIGH,
		bitmap);
}

void BView::DrawBitmap(const BBitmap* bitmap)
{
	DrawBitmap(bitmap, BPoint(0, 0));
}

void BView::Sync()
{
	_Record(platform::DrawingKind::Sync, BPoint(), BPoint(), BPoint(), BRect(), B_SOLID_HIGH);
}

std::vector<platform::DrawingOperation> BView::DrawingOperations() const
{
	// A copy made under the lock, so the caller can read it while drawing goes on.
	std::lock_guard<std::mutex> guard(fDrawingMutex);
	return fDrawing;
}

void BView::ClearDrawingOperations()
{
	std::lock_guard<std::mutex> guard(fDrawingMutex);
	fDrawing.clear();
}

BPoint BView::ConvertToScreen(BPoint point) const
{
	// A view at (10, 20) in a parent at (5, 5), in a window at (100, 100), puts its point (1, 1)
	// at (116, 126). Without a window the sum ends at the topmost view.
	for (const BView* view = this; view != NULL; view = view->fParent)
		point += view->fFrame.LeftTop();
	if (fWindow != nullptr)
		point += fWindow->Frame().LeftTop();
	return point;
}

BPoint BView::ConvertFromScreen(BPoint point) const
{
	// Conversion only shifts, so subtracting the screen place of the view's origin undoes it.
	return point - ConvertToScreen(BPoint(0, 0));
}

void BView::GetMouse(BPoint* location, uint32* buttons, bool)
{
	BPoint where;
	uint32 held = 0;
	platform_read_mouse(&where, &held);
	if (location != NULL)
		*location = ConvertFromScreen(where);
	if (buttons != NULL)
		*buttons = held;
}

void BView::MessageReceived(BMessage* message)
{
	BHandler::MessageReceived(message);
}

void BView::_Attach(BWindow* window)
{
	fWindow = window;
	window->AddHandler(this);
	// The parent view is next in the handler chain; a view without a parent is followed by the
	// window.
	SetNextHandler(fParent != nullptr ? static_cast<BHandler*>(fParent) : window);
	// Parents come before children here; AllAttached runs the other way round.
	AttachedToWindow();
	for (BView* child : fChildren)
		child->_Attach(window);
}

void BView::_CallAllAttached()
{
	for (BView* child : fChildren)
		child->_CallAllAttached();
	AllAttached();
}

void BView::_Detach()
{
	DetachedFromWindow();
	for (BView* child : fChildren)
		child->_Detach();
	// Runs after the children are detached but before fWindow is cleared, so the hook can still
	// use this view's window.
	AllDetached();
	if (fWindow != nullptr)
		fWindow->RemoveHandler(this);
	SetNextHandler(nullptr);
	fWindow = nullptr;
}
