// The main view's child controls for tests, found as the operator meets them: by the object
// name the view gives each one, its kind and its id ("edit106" is the frequency box). Tests
// type into them and read what they show through the controls' own interface.
#pragma once

#include <QLineEdit>
#include <QString>
#include <QWidget>
#include <stdexcept>

#include "controls/CheckImageButton.h"
#include "controls/ImageTextButton.h"
#include "controls/SliderCtrlDiamond.h"
#include "presentation/ZantrelView.h"

// The child of type W named `kind` and `id`. A missing one throws, which fails the test that
// asked with the name it looked for.
template <typename W>
W& ViewChild(const QWidget& view, const char* kind, int id)
{
    const QString name = QString::fromLatin1(kind) + QString::number(id);
    W* child = view.findChild<W*>(name, Qt::FindDirectChildrenOnly);
    if (child == nullptr)
        throw std::logic_error("the view has no control " + name.toStdString() + " of that type");
    return *child;
}

inline QLineEdit& Edit(const QWidget& view, ViewControlId id)
{
    return ViewChild<QLineEdit>(view, "edit", id);
}

inline CImageTextButton& Button(const QWidget& view, ViewControlId id)
{
    return ViewChild<CImageTextButton>(view, "button", id);
}

inline CCheckImageButton& Check(const QWidget& view, ViewControlId id)
{
    return ViewChild<CCheckImageButton>(view, "check", id);
}

inline CCDSliderCtrlDiamond& TraceSlider(const QWidget& view)
{
    return ViewChild<CCDSliderCtrlDiamond>(view, "slider", kIdSliderTrace);
}

inline CTraceWindow& TraceWindow(const QWidget& view)
{
    return ViewChild<CTraceWindow>(view, "trace", kIdTraceWindow);
}
