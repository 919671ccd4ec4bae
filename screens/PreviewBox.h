#pragma once
// PreviewBox: the bordered box that shows a screen's current photo, fitted by FitPreview.
#include <QFrame>
#include <string>

class PreviewDecoder;

class PreviewBox : public QFrame {
    Q_OBJECT
public:
    explicit PreviewBox(QWidget* parent = nullptr);
    // The screen's decoder and CurrentPhoto (UTF-8 path, empty = none); both outlive the box.
    void Bind(PreviewDecoder* decoder, std::string* currentPhoto);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    PreviewDecoder* m_decoder = nullptr;
    std::string* m_currentPhoto = nullptr;
};
