#pragma once

#include "settings/CountedPtr.h"

#include <list>

class QObject;

namespace Corvane {

// A binder of one widget to one setting value; the binder classes belong to the window.
class IGuiLoadable
{
public:
    virtual ~IGuiLoadable() = default;
    // The widget's state into the bound value.
    virtual void Save() = 0;
    // The bound value into the widget.
    virtual void Load() = 0;
    // Forgets the cached value, so that the next Load writes the widget.
    virtual void Invalidate() {}
    virtual QObject* Control() const { return nullptr; }
    // A new binder on the same widget and value; the caller owns it.
    virtual IGuiLoadable* Clone() const = 0;
};

// The window's binders, to which it broadcasts the binder operations in the order added.
class GuiLoadableList
{
public:
    GuiLoadableList();
    ~GuiLoadableList();
    GuiLoadableList(const GuiLoadableList&) = delete;
    GuiLoadableList& operator=(const GuiLoadableList&) = delete;

    // Keeps a clone of the binder; callers pass a temporary.
    void Add(const IGuiLoadable& binder);
    void Add(const IGuiLoadable* binder);
    void SaveAll();
    void LoadAll();
    void InvalidateAll();
    // Invalidates the binders of `widget`; nothing for a null widget.
    void InvalidateControl(const QObject* widget);
    // Reads `widget` afresh into the values its binders hold (a field the user has left).
    void SaveControl(const QObject* widget);
    // Shows in `widget` afresh what its binders hold.
    void LoadControl(const QObject* widget);
    // Shows in `widget` what its binders hold, each binder drawing only a value that changed
    // since it last drew (a widget the user cannot edit, whose binders' caches say what it shows).
    void LoadChanges(const QObject* widget);
    std::size_t Count() const { return m_binders.size(); }
    // Drops the binders added after the first `count`: those of objects about to be rebuilt.
    void Truncate(std::size_t count);

private:
    // `step` of each binder of `widget`, its cache forgotten first.
    void Afresh(const QObject* widget, void (IGuiLoadable::*step)());

    std::list<CountedPtr<IGuiLoadable>> m_binders;
};

} // namespace Corvane
