// The stand-in's own state behind the core interface: the scene, its time base and
// units, the selection, and the record of what plug-ins asked. Private to the DLL.
#pragma once

#include <memory>
#include <vector>

#include "standin/max_interface.h"
#include "standin/max_node.h"
#include "standin/standin_host.h"

namespace standin {

// Declares the state object that answers the host's Interface from plain members and gives the
// host's own code extra setters and direct access beside it. Free functions reach it through
// Core(), as the shell-open recorder and AddCoreInterface do. The getters written here just return
// stored values, while the rest is defined in source files.
INode* NewSceneNode(const MCHAR* name, bool root);
struct FileProperty;
class SelectionSetList;
class LayerList;

class CoreState : public Interface
{
public:
    CoreState();
    ~CoreState() override;
    HWND GetMAXHWnd() override;
    INode* GetRootNode() override { return root_; }
    Interval GetAnimRange() override { return range_; }
    void SetAnimRange(Interval range) override { range_ = range; }
    TimeValue GetTime() override { return time_; }
    void SetTime(TimeValue t) override { time_ = t; }
    const MSTR& GetCurFilePath() override { return file_path_; }
    const MSTR& GetCurFileName() override { return file_name_; }
    int GetSelNodeCount() override { return int(selection_.size()); }
    INode* GetSelNode(int i) override
    {
        // An index outside 0 to count - 1 gives null, so callers may probe past the end.
        return i >= 0 && i < GetSelNodeCount() ? selection_[size_t(i)] : nullptr;
    }
    void SelectNode(INode* node, int clearSelection) override;
    void ClearNodeSelection() override { selection_.clear(); }
    INode* GetINodeByName(const MCHAR* name) override;
    INode* CreateObjectNode(Object* object) override;
    MtlBaseLib* GetSceneMtls() override;
    BaseInterface* GetInterface(Interface_ID id) override;
    int GetNumProperties(int propertySet) override;
    const PROPSPEC* GetPropertySpec(int propertySet, int index) override;
    const PROPVARIANT* GetPropertyVariant(int propertySet, int index) override;

    INode* root() { return root_; }
    bool is_selected(INode* node) const;
    void deselect(INode* node);
    void add_material(MtlBase* material);
    void set_file_path(const MCHAR* path);
    void reset();
    void add_interface(BaseInterface* offered);
    void add_file_property(int propertySet, const PROPSPEC* spec, const PROPVARIANT* value);
    // Dereferences without a check, as layers() does, so both pointers must be set before either
    // is called; they start out null.
    SelectionSetList& selection_sets() { return *selection_sets_; }
    LayerList& layers() { return *layers_; }

    // Works together with frame_rate: 160 ticks a frame at 30 frames a second makes 4800 ticks a
    // second.
    int ticks_per_frame = 160;
    int frame_rate = 30;
    // One scene unit is an inch by default.
    double meters_per_unit = 0.0254;
    BOOL save_required = 0;
    HostRecord record;

private:
    INode* root_ = nullptr;
    Interval range_;
    TimeValue time_ = 0;
    MSTR file_path_, file_name_;
    std::vector<INode*> selection_;
    std::vector<MtlBase*> materials_;
    std::vector<BaseInterface*> interfaces_;
    // FileProperty is only forward declared here, so the file that defines the destructor needs
    // its full definition for unique_ptr to delete it.
    std::vector<std::unique_ptr<FileProperty>> properties_[3];
    SelectionSetList* selection_sets_ = nullptr;
    LayerList* layers_ = nullptr;
};

CoreState& Core();

} // namespace standin
