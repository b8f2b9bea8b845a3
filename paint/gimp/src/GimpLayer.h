// The GIMP side of the paint host: a drawable's pixels read as 8-bit B, G, R, A through babl,
// its selection as a mask, the result written back in the drawable's own format through the
// shadow buffer as one undo step, progress in GIMP's bar and one message.
#ifndef PAINT_GIMP_LAYER_H
#define PAINT_GIMP_LAYER_H

#include <PaintProgram.h>

#include <libgimp/gimp.h>

#include <string>

namespace paint {

class GimpLayer : public PaintProgram {
public:
	GimpLayer(gint32 image, gint32 drawable, const std::string& label);

	LayerPixels ReadLayer() override;
	std::vector<uint8> ReadSelection() override;
	// Throws host::RunError, naming the image's kind, when the drawable cannot hold the result
	// (colours in a gray image, colours beyond an indexed image's palette).
	void WriteResult(const LayerPixels& result) override;
	void ShowProgress(float fraction) override;
	void ShowMessage(const std::string& text) override;

	// The message kept for GIMP, empty when there is none.
	const std::string& Message() const { return fMessage; }
	gint32 Drawable() const { return fDrawable; }

private:
	gint32 fImage;
	gint32 fDrawable;
	bool fGray;
	std::string fLabel;
	std::string fMessage;
	std::vector<uint8> fRead;  // the pixels ReadLayer gave, B, G, R, A
};

}  // namespace paint

#endif
