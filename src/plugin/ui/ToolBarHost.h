#pragma once

namespace Parvix {

// What the tool bar's one-shot buttons ask of the plug-in it serves (its controller); the mode
// buttons and the slider act on the viewer the tool bar observes.
class ToolBarHost {
public:
    // The view drawn again after the tool bar changed it.
    virtual void refresh() = 0;
    virtual void runImageProperties() = 0;
    virtual int showHelp() = 0;

protected:
    ToolBarHost() = default;
    ToolBarHost(const ToolBarHost&) = default;
    ToolBarHost& operator=(const ToolBarHost&) = default;
    ~ToolBarHost() = default;
};

} // namespace Parvix
