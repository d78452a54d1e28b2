#pragma once

#include "sim/SimulatedBoard.h"
#include "tests/common/ModelWindow.h"

#include <memory>
#include <utility>

namespace FmcRig {

// Puts a model on `window` (indexes as the board's window 0 places them) of a model window's
// board, so drivers built with the boards' own word indexes reach it.
template <class Model, class... Args>
Model& AttachAt(TestSupport::ModelWindow& host, Sim::Window window, Args&&... args)
{
    window.first += TestSupport::ModelWindow::First;
    return host.Board().Attach(window, std::make_unique<Model>(std::forward<Args>(args)...));
}

} // namespace FmcRig
