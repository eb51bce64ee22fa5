// The base of every named engine resource, and the blocks the resource manager owns them in.
#pragma once

#include "qor/core/qorString.h"

#include <cstdint>
#include <functional>
#include <memory>

// Type ids of qorResource::get_type (5 is not used).
enum qorResource_type : int {
    resource_type_none = 0,
    resource_type_mesh = 1,
    resource_type_texture = 2,
    resource_type_material = 3,
    resource_type_shader = 4,
    resource_type_body = 6,
    resource_type_skeleton_model = 7,
    resource_type_skeleton_anim = 8,
    resource_type_technique = 9,
};

class qorResource {
  public:
    qorString name;               // compared byte for byte
    std::int32_t in_use = 0;      // 1 while a render target or render-target material is acquired
    std::int32_t pack_index = -1; // into the manager's pack-name list
    std::int32_t from_module = 0; // the pack came from the module's "Resource/" folder

    qorResource() = default;
    qorResource(const qorResource&) = delete;
    qorResource& operator=(const qorResource&) = delete;
    virtual ~qorResource();
    virtual int get_type() const { return resource_type_none; }
};

// A block of resources the manager allocated: the array of one pack section, or a single resource.
class qorResource_block {
  public:
    virtual ~qorResource_block() = default;
    virtual bool holds(const qorResource* resource) const = 0;
};

template <class T> class qorResource_array : public qorResource_block {
  public:
    explicit qorResource_array(int n) : items(new T[n]), count(n) {}
    bool holds(const qorResource* resource) const override {
        const T* item = dynamic_cast<const T*>(resource);
        std::less<const T*> before;
        return item && !before(item, items.get()) && before(item, items.get() + count);
    }

    std::unique_ptr<T[]> items;
    int count;
};
