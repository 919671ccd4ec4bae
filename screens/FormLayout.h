// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a screen's widgets go: fixed placement in logical pixels at scale 1, the layout's scales
// to the window's size (controls a finger's size, a tall window's spare height), screens over the
// whole window on a phone, and bringing a window back to the front.
#include <QSize>
#include <QtGlobal>
#include <functional>

class QWidget;

// Names `widget` and puts it at (x, y) with size w x h, in logical pixels of the client area at
// scale 1. Once its form follows the window's size (ScaleWithWindow), the widget keeps that
// place and size multiplied by the form's scales (LayoutScales).
void Place(QWidget* widget, const char* name, int x, int y, int w, int h);
// Keeps a placed widget (a child of its form) at its written distance from the form's bottom edge,
// scaled: a bar at the bottom of the layout stays at the bottom of a window taller than the layout.
void PinToBottom(QWidget* widget);

// Gives a placed widget (a child of its form) the window's spare height: where the window is
// taller than the layout at its scales, the widget grows by `share` of the difference, and the
// widgets placed below its row (its top to its bottom, with the other growing widgets that overlap
// it) move down by as much. The written layout keeps its order; at its own height nothing moves.
void GrowWithWindow(QWidget* widget, qreal share = 1.0);

// True when `window` lives on a phone's screen (less than 600 logical pixels in either direction
// of the screen's available area): there a secondary screen opens over the whole window that owns
// it (ScaleWithWindow), its preview and text boxes taking the height the written layout leaves.
bool OnPhoneScreen(const QWidget* window);

// Every control is at least this tall on the screen, where the window's height allows.
constexpr qreal kMinimumControlMillimetres = 7.0;

// A form's scales: `width` applies to every x, width, font and face; `height` to every y and
// height. They are equal unless the controls need to grow to stay kMinimumControlMillimetres
// tall.
struct LayoutScales {
    qreal width = 1.0;
    qreal height = 1.0;
};

// The scales of a form laid out `base` at scale 1 in a window of size `window`, on a screen of
// `dotsPerInch` logical pixels per inch (0 when unknown): the width scale is the window's width
// over the base width, or its height over the base height when that is less (a landscape window:
// the layout is then centred across the window's width), never below 1. The height scale is the same, raised
// so that the smallest control (`smallestControl` pixels tall at scale 1; 0 for none) is at least
// kMinimumControlMillimetres tall, but only as far as the window's height leaves room for the whole
// layout: a window exactly as tall as the layout at the width scale keeps the layout's proportions.
LayoutScales FitScales(QSize window, QSize base, int smallestControl, qreal dotsPerInch);
// kMinimumControlMillimetres in whole logical pixels at `dotsPerInch` (0 when unknown), rounded up.
qreal MinimumControlPixels(qreal dotsPerInch);

// Makes `form` (laid out w x h at scale 1) follow its window's size: FitScales with the form's
// screen's physical density gives its scales (its controls are the placed widgets other than
// captions, bare containers and pictures), applied to every placed widget's position and size
// (rounded to whole pixels); the width scale also applies to the form's font (its pop-up menus'
// too, those made later once the form shows; their items are as wide as their text at that font
// needs). The window may grow (a desktop window the user resizes, a phone shell that maximises it)
// but not shrink below w x h. A window resized while hidden takes its scales when it is shown. It
// opens at the scales of the window that owns it (1 without one); on a phone's screen
// (OnPhoneScreen) at that window's size and maximised, as a phone's app shows each of its screens.
// `rescaled`, when given, runs with each new width scale, after the widgets have moved (to reload the image
// lists at the new size).
void ScaleWithWindow(QWidget* form, int w, int h, std::function<void(qreal)> rescaled = {});
// The form's width scale: 1 until ScaleWithWindow has scaled it.
qreal LayoutScale(const QWidget* form);
// The form's height scale: its width scale unless its controls had to grow.
qreal LayoutHeightScale(const QWidget* form);

// Shows `window`, restores it from the minimised state and brings it to the front: the main
// screen after a secondary screen closed, and a running instance when the program starts again.
void BringToFront(QWidget* window);
