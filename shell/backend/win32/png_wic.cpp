// PNG decoding on Windows through the Windows Imaging Component, which every Windows has: the
// Linux build's libpng has no MinGW package.
#include "handle.h"

#include <cstdio>
#include <cstring>
#include <shell/image.h>
#include <string>
#include <wincodec.h>

namespace shell {
namespace {

std::string failed(const char* step, HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    return std::string("invalid PNG: ") + step + " failed (" + code + ")";
}

} // namespace

std::expected<WindowIcon, std::string> decode_png(std::span<const std::uint8_t> bytes) {
    // The PNG signature first: WIC would otherwise accept any format it knows.
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < sizeof signature || std::memcmp(bytes.data(), signature, 8) != 0)
        return std::unexpected(std::string("invalid PNG: Not a PNG file"));
    if (bytes.size() > 0xFFFFFFFFu) return std::unexpected(std::string("invalid PNG: too large"));

    win32::ComScope com;
    win32::Com<IWICImagingFactory> factory;
    {
        IWICImagingFactory* raw = nullptr;
        HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_PPV_ARGS(&raw));
        if (FAILED(hr)) return std::unexpected(failed("creating the imaging factory", hr));
        factory.reset(raw);
    }
    win32::Com<IWICStream> stream;
    {
        IWICStream* raw = nullptr;
        HRESULT hr = factory.get()->CreateStream(&raw);
        if (FAILED(hr)) return std::unexpected(failed("creating a stream", hr));
        stream.reset(raw);
        // WIC only reads the buffer; the cast drops the const its signature lacks.
        hr = raw->InitializeFromMemory(const_cast<BYTE*>(bytes.data()),
                                       static_cast<DWORD>(bytes.size()));
        if (FAILED(hr)) return std::unexpected(failed("reading the data", hr));
    }
    win32::Com<IWICBitmapDecoder> decoder;
    {
        IWICBitmapDecoder* raw = nullptr;
        HRESULT hr = factory.get()->CreateDecoderFromStream(stream.get(), &GUID_ContainerFormatPng,
                                                            WICDecodeMetadataCacheOnDemand, &raw);
        if (FAILED(hr)) return std::unexpected(failed("decoding", hr));
        decoder.reset(raw);
    }
    win32::Com<IWICBitmapFrameDecode> frame;
    {
        IWICBitmapFrameDecode* raw = nullptr;
        HRESULT hr = decoder.get()->GetFrame(0, &raw);
        if (FAILED(hr)) return std::unexpected(failed("decoding", hr));
        frame.reset(raw);
    }
    UINT width = 0, height = 0;
    if (HRESULT hr = frame.get()->GetSize(&width, &height); FAILED(hr))
        return std::unexpected(failed("decoding", hr));
    if (width == 0 || height == 0)
        return std::unexpected(std::string("invalid PNG: unsupported size"));
    if (width > max_image_side || height > max_image_side)
        return std::unexpected(std::string(too_large_image_text));
    // Straight (not premultiplied) 8-bit RGBA, whatever the file's own format.
    win32::Com<IWICBitmapSource> rgba;
    {
        IWICBitmapSource* raw = nullptr;
        HRESULT hr = WICConvertBitmapSource(GUID_WICPixelFormat32bppRGBA, frame.get(), &raw);
        if (FAILED(hr)) return std::unexpected(failed("converting to RGBA", hr));
        rgba.reset(raw);
    }
    WindowIcon icon;
    icon.width = width;
    icon.height = height;
    icon.pixels.resize(std::size_t{width} * height * 4);
    HRESULT hr = rgba.get()->CopyPixels(nullptr, width * 4, static_cast<UINT>(icon.pixels.size()),
                                        icon.pixels.data());
    if (FAILED(hr)) return std::unexpected(failed("decoding", hr));
    return icon;
}

} // namespace shell
