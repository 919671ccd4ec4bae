// SPDX-License-Identifier: GPL-3.0-or-later
// The camera's photo: turning a viewfinder frame upright and encoding it as a JPEG with its EXIF
// data (libjpeg-turbo, libexif), at a webcam's, a full-HD and a 5-megapixel phone sensor's size;
// against Qt's own JPEG writer at the same quality without EXIF data and without the turn.
#include "platform/camera/CameraPhoto.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

// A frame with detail enough for the encoder: bars and a gradient, in the format Qt's video
// frames convert to.
QImage Frame(int width, int height)
{
    QImage frame(width, height, QImage::Format_RGB32);
    QPainter painter(&frame);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, Qt::darkBlue);
    gradient.setColorAt(1, Qt::yellow);
    painter.fillRect(frame.rect(), gradient);
    const QColor bars[] = { Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue };
    for (int i = 0; i < 7; ++i)
        painter.fillRect(i * width / 7, 0, width / 7, height / 3, bars[i]);
    return frame;
}

void BM_CameraPhoto(benchmark::State& state)
{
    const QImage frame = Frame(int(state.range(0)), int(state.range(1)));
    const PhotoFacts facts { QDateTime::currentDateTime(), "Maker", "Sensor" };
    size_t bytes = 0;
    for (auto _ : state) {
        const QByteArray jpeg = EncodePhoto(Upright(frame, int(state.range(2))), facts);
        bytes = size_t(jpeg.size());
        benchmark::DoNotOptimize(jpeg.constData());
    }
    state.counters["bytes"] = double(bytes);
}

void BM_QtJpegWriter(benchmark::State& state)
{
    const QImage frame = Frame(int(state.range(0)), int(state.range(1)));
    size_t bytes = 0;
    for (auto _ : state) {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(90);
        writer.write(frame);
        bytes = size_t(jpeg.size());
        benchmark::DoNotOptimize(jpeg.constData());
    }
    state.counters["bytes"] = double(bytes);
}

// Width, height, the sensor's mounting angle.
BENCHMARK(BM_CameraPhoto)
    ->Args({ 640, 480, 0 })
    ->Args({ 1920, 1080, 0 })
    ->Args({ 2592, 1944, 0 })
    ->Args({ 2592, 1944, 90 })
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtJpegWriter)
    ->Args({ 640, 480 })
    ->Args({ 1920, 1080 })
    ->Args({ 2592, 1944 })
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv); // Qt's image plugins
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
