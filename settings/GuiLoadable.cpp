/*
 * Keeps the window's binders as clones and passes Save, Load and Invalidate on to all of them, or
 * to those of one widget. SaveControl and LoadControl share Afresh, which forgets the cache first;
 * LoadChanges does not.
 */
#include "settings/GuiLoadable.h"

namespace Corvane {

GuiLoadableList::GuiLoadableList() = default;

GuiLoadableList::~GuiLoadableList() = default;

void GuiLoadableList::Add(const IGuiLoadable& binder)
{
    m_binders.emplace_back(binder.Clone());
}

void GuiLoadableList::Add(const IGuiLoadable* binder)
{
    if (binder)
        Add(*binder);
}

void GuiLoadableList::Truncate(std::size_t count)
{
    // Binders are only appended, so dropping from the back removes the newest; a count at or above
    // the size changes nothing.
    while (m_binders.size() > count)
        m_binders.pop_back();
}

void GuiLoadableList::SaveAll()
{
    for (auto& binder : m_binders)
        binder->Save();
}

void GuiLoadableList::LoadAll()
{
    for (auto& binder : m_binders)
        binder->Load();
}

void GuiLoadableList::InvalidateAll()
{
    for (auto& binder : m_binders)
        binder->Invalidate();
}

void GuiLoadableList::InvalidateControl(const QObject* widget)
{
    if (!widget)
        return;
    for (auto& binder : m_binders)
        if (binder->Control() == widget)
            binder->Invalidate();
}

void GuiLoadableList::LoadControl(const QObject* widget)
{
    Afresh(widget, &IGuiLoadable::Load);
}

void GuiLoadableList::LoadChanges(const QObject* widget)
{
    if (!widget)
        return;
    for (auto& binder : m_binders)
        if (binder->Control() == widget)
            binder->Load();
}

void GuiLoadableList::SaveControl(const QObject* widget)
{
    Afresh(widget, &IGuiLoadable::Save);
}

void GuiLoadableList::Afresh(const QObject* widget, void (IGuiLoadable::*step)())
{
    if (!widget)
        return;
    for (auto& binder : m_binders) {
        if (binder->Control() != widget)
            continue;
        // Must come before the step: a binder with a cached value could otherwise skip the write.
        binder->Invalidate();
        ((*binder).*step)();
    }
}

} // namespace Corvane
