// A library of another program that happens to use our class names: `Selection`, `BBitmap`,
// `BMessage`, `Manipulator`, `RandomNumberGenerator`, `WindowGUIManipulatorView`, with layouts
// of its own and members that end the process loudly when called. Loaded into the global scope
// before the host, as a paint program's libraries are, it shows any reference of ours that
// binds to it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void foreign_member_called(const char* member)
{
	std::fprintf(stderr, "the other program's %s was called\n", member);
	std::abort();
}

}  // namespace

// The same names as ours, other members and layouts: what the dynamic linker matches is the
// mangled name alone.
struct BRect {
	double other_left, other_top;
};

enum color_space { OTHER_COLOR_SPACE = 1 };

class __attribute__((visibility("default"))) Selection {
public:
	explicit Selection(BRect bounds);
	virtual ~Selection();
	bool IsEmpty() const;
	BRect GetBoundingRect() const;
	void SelectMask(const uint8_t* bytes, int32_t bytesPerRow);

private:
	void* fOtherState[6];
};

Selection::Selection(BRect) : fOtherState()
{
	foreign_member_called("Selection::Selection");
}
Selection::~Selection()
{
	foreign_member_called("Selection::~Selection");
}
bool Selection::IsEmpty() const
{
	foreign_member_called("Selection::IsEmpty");
}
BRect Selection::GetBoundingRect() const
{
	foreign_member_called("Selection::GetBoundingRect");
}
void Selection::SelectMask(const uint8_t*, int32_t)
{
	foreign_member_called("Selection::SelectMask");
}

class __attribute__((visibility("default"))) BBitmap {
public:
	BBitmap(BRect bounds, color_space space, bool acceptsViews, bool needsContiguous);
	virtual ~BBitmap();

private:
	char fOtherPixels[40];
};

BBitmap::BBitmap(BRect, color_space, bool, bool) : fOtherPixels()
{
	foreign_member_called("BBitmap::BBitmap");
}
BBitmap::~BBitmap()
{
	foreign_member_called("BBitmap::~BBitmap");
}

class __attribute__((visibility("default"))) BMessage {
public:
	explicit BMessage(uint32_t what);
	virtual ~BMessage();

private:
	uint64_t fOtherFields[3];
};

BMessage::BMessage(uint32_t) : fOtherFields()
{
	foreign_member_called("BMessage::BMessage");
}
BMessage::~BMessage()
{
	foreign_member_called("BMessage::~BMessage");
}

// Its vtable and type information clash with the ones the host and the add-ons emit.
class __attribute__((visibility("default"))) Manipulator {
public:
	virtual ~Manipulator();
	BBitmap* DuplicateBitmap(BBitmap* bitmap, int32_t inset, bool acceptViews);
};

Manipulator::~Manipulator()
{
	foreign_member_called("Manipulator::~Manipulator");
}
BBitmap* Manipulator::DuplicateBitmap(BBitmap*, int32_t, bool)
{
	foreign_member_called("Manipulator::DuplicateBitmap");
}

class __attribute__((visibility("default"))) RandomNumberGenerator {
public:
	RandomNumberGenerator(int32_t seed, int32_t length);
	~RandomNumberGenerator();

private:
	float fOtherTable[4];
};

RandomNumberGenerator::RandomNumberGenerator(int32_t, int32_t) : fOtherTable()
{
	foreign_member_called("RandomNumberGenerator::RandomNumberGenerator");
}
RandomNumberGenerator::~RandomNumberGenerator()
{
	foreign_member_called("RandomNumberGenerator::~RandomNumberGenerator");
}

class __attribute__((visibility("default"))) WindowGUIManipulatorView {
public:
	WindowGUIManipulatorView();
	virtual ~WindowGUIManipulatorView();
};

WindowGUIManipulatorView::WindowGUIManipulatorView()
{
	foreign_member_called("WindowGUIManipulatorView::WindowGUIManipulatorView");
}
WindowGUIManipulatorView::~WindowGUIManipulatorView()
{
	foreign_member_called("WindowGUIManipulatorView::~WindowGUIManipulatorView");
}
