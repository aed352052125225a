/*
 * Decodes the first frame of an image file into memory and turns such pixels into a bitmap that
 * can be painted. Decoding runs as a WIC chain of factory, decoder, frame and converter, each made
 * from an earlier one, and ends with a copy into an Image. Both directions share one layout: four
 * bytes a pixel, rows without padding, top row first. A failed step throws, and the owners release
 * what was already acquired.
 */
#include "ui/win32/image.h"

#include <wincodec.h>

#include <cstring>

#include "os/win32.h"

namespace pi::ui::win32 {

Image decode_with_wic(const std::filesystem::path& file) {
    ComPtr<IWICImagingFactory> factory;
    check_hr(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IWICImagingFactory, reinterpret_cast<void**>(factory.put())),
             "CoCreateInstance(WICImagingFactory)");
    ComPtr<IWICBitmapDecoder> decoder;
    check_hr(factory->CreateDecoderFromFilename(file.c_str(), nullptr, GENERIC_READ,
                                                WICDecodeMetadataCacheOnDemand, decoder.put()),
             "IWICImagingFactory::CreateDecoderFromFilename");
    ComPtr<IWICBitmapFrameDecode> frame;
    check_hr(decoder->GetFrame(0, frame.put()), "IWICBitmapDecoder::GetFrame");
    // The converter comes from the factory: a call into WindowsCodecs.dll of our own would import
    // it, and an imported DLL outside the known ones could be planted beside the program.
    ComPtr<IWICFormatConverter> converted;
    check_hr(factory->CreateFormatConverter(converted.put()), "IWICImagingFactory::CreateFormatConverter");
    check_hr(converted->Initialize(frame.get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                   nullptr, 0.0, WICBitmapPaletteTypeCustom),
             "IWICFormatConverter::Initialize");
    UINT width = 0, height = 0;
    check_hr(converted->GetSize(&width, &height), "IWICBitmapSource::GetSize");
    // Checked before anything is allocated. With both sides at most 16384, a row takes at most
    // 65536 bytes and the whole image 1,073,741,824, so the casts to int and UINT below lose
    // nothing.
    if (width == 0 || height == 0 || width > 16384 || height > 16384)
        throw std::runtime_error("Unusable image size " + std::to_string(width) + "x" +
                                 std::to_string(height));
    Image image{static_cast<int>(width), static_cast<int>(height), {}};
    image.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    check_hr(converted->CopyPixels(nullptr, width * 4, static_cast<UINT>(image.pixels.size()),
                                   image.pixels.data()),
             "IWICBitmapSource::CopyPixels");
    return image;
}

UniqueBitmap bitmap_from(const Image& image) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = image.width;
    info.bmiHeader.biHeight = -image.height; // top-down rows, as in Image
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    UniqueBitmap bitmap(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap || !bits) pi::win32::throw_last_error("CreateDIBSection");
    // One copy is enough because 32-bit rows need no alignment padding in a DIB. The pixel buffer
    // must hold exactly width * height * 4 bytes: 20,000 for an image of 100 x 50.
    std::memcpy(bits, image.pixels.data(), image.pixels.size());
    return bitmap;
}

} // namespace pi::ui::win32
