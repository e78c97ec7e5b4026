// Group membership, transforms and the walk over layers for rendering and change collection.
#include "shared-module/displayio/Group.h"

#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objtype.h"
#include "py/qstr.h"
#include "shared-module/displayio/TileGrid.h"
#include "shared-module/displayio/draw_protocol.h"

// Keeps an ordered list of layers and forwards each operation to them according to their kind:
// draw-protocol object, tile grid or nested group. Transforms flow downwards, with a group
// deriving its absolute transform from its parent's and handing it to its members. Rendering runs
// from the last member to the first, so later members lie on top. The area of a removed layer is
// held in dirty_area, reported when refresh areas are collected, and dropped by the finish call,
// which therefore has to come after the collection.
displayio_group_t *displayio_group_native(ko_obj_t obj) {
    ko_obj_t n = ko_obj_cast_to_native_base(obj, &displayio_group_type);
    return n == KO_OBJ_NULL ? nullptr : (displayio_group_t *)KO_OBJ_TO_PTR(n);
}

// A null result means the object is not a tile grid, which the walks below use as their test of
// kind.
static displayio_tilegrid_t *tilegrid_native(ko_obj_t obj) {
    ko_obj_t n = ko_obj_cast_to_native_base(obj, &displayio_tilegrid_type);
    return n == KO_OBJ_NULL ? nullptr : (displayio_tilegrid_t *)KO_OBJ_TO_PTR(n);
}

static const vectorio_draw_protocol_t *draw_protocol(ko_obj_t obj) {
    return (const vectorio_draw_protocol_t *)ko_proto_get(KO_QSTR_protocol_draw, obj);
}

// Mutators call this first, so a raise leaves the group untouched.
static void check_readonly(displayio_group_t *self) {
    if (self->readonly) {
        ko_raise_RuntimeError(KO_ERROR_TEXT("Read-only"));
    }
}

// The pointer reaches into the list's own storage: writing through it changes the list, and it
// must not be kept across an insert or pop.
static void members(displayio_group_t *self, size_t *len, ko_obj_t **items) {
    ko_obj_list_get(self->members, len, items);
}

void common_hal_displayio_group_construct(displayio_group_t *self, uint32_t scale, int16_t x, int16_t y) {
    self->members = ko_obj_new_list(0, nullptr);
    self->x = x;
    self->y = y;
    // The scale must be at least 1, because the setters divide by it, and at most 32767, because
    // it is also cast to a signed 16-bit step.
    self->scale = (uint16_t)scale;
    self->absolute_transform = null_transform;
    self->absolute_transform.scale = (uint16_t)scale;
    // With no parent yet, one step inside the group covers scale pixels.
    self->absolute_transform.dx = (int16_t)scale;
    self->absolute_transform.dy = (int16_t)scale;
    self->absolute_transform.x = (uint16_t)x;
    self->absolute_transform.y = (uint16_t)y;
    self->dirty_area = {0, 0, 0, 0, nullptr};
    self->item_removed = false;
    self->in_group = false;
    self->hidden = false;
    self->hidden_by_parent = false;
    self->readonly = false;
}

static void update_child_transforms(displayio_group_t *self) {
    // Members of a loose group are not updated when it moves or rescales. They catch up when the
    // group is attached, since that runs this for the whole subtree.
    if (!self->in_group) {
        return;
    }
    size_t len;
    ko_obj_t *items;
    members(self, &len, &items);
    for (size_t i = 0; i < len; i++) {
        ko_obj_t layer = items[i];
        const vectorio_draw_protocol_t *p = draw_protocol(layer);
        if (p != nullptr) {
            p->draw_protocol_impl->draw_update_transform(p->draw_get_protocol_self(layer), &self->absolute_transform);
        } else if (displayio_tilegrid_t *g = tilegrid_native(layer)) {
            displayio_tilegrid_update_transform(g, &self->absolute_transform);
        } else if (displayio_group_t *sub = displayio_group_native(layer)) {
            displayio_group_update_transform(sub, &self->absolute_transform);
        }
    }
}

// Products of scales saturate: a transform field never wraps into the other sign.
static int16_t clamp16(int32_t v) { return (int16_t)(v > 32767 ? 32767 : (v < -32767 ? -32767 : v)); }

void displayio_group_update_transform(displayio_group_t *self, const displayio_buffer_transform_t *parent) {
    // A null parent means detached. The old absolute transform then stays in place, and the
    // members are not visited.
    self->in_group = parent != nullptr;
    if (parent != nullptr) {
        displayio_buffer_transform_t *t = &self->absolute_transform;
        // The group's position is in the parent's units, so it is multiplied by the parent's step:
        // parent x 10 and dx 2 with own x 5 give 20. Under a transpose, the group's y moves it
        // along the parent's x.
        t->x = (uint16_t)(parent->x + (parent->transpose_xy ? self->y : self->x) * parent->dx);
        t->y = (uint16_t)(parent->y + (parent->transpose_xy ? self->x : self->y) * parent->dy);
        // Scales multiply down the tree: a parent step of 2 and an own scale of 3 give a step of
        // 6.
        t->dx = clamp16((int32_t)parent->dx * self->scale);
        t->dy = clamp16((int32_t)parent->dy * self->scale);
        t->scale = (uint16_t)clamp16((int32_t)parent->scale * self->scale);
        t->transpose_xy = parent->transpose_xy;
        t->mirror_x = parent->mirror_x;
        t->mirror_y = parent->mirror_y;
        t->width = parent->width;
        t->height = parent->height;
    }
    update_child_transforms(self);
}

bool common_hal_displayio_group_get_hidden(displayio_group_t *self) { return self->hidden; }

static void set_layer_hidden_by_parent(ko_obj_t layer, bool hidden) {
    const vectorio_draw_protocol_t *p = draw_protocol(layer);
    if (p != nullptr) {
        // The protocol call takes no hidden flag, so such a layer is just marked dirty, whichever
        // way the state changed.
        p->draw_protocol_impl->draw_set_dirty(p->draw_get_protocol_self(layer));
    } else if (displayio_tilegrid_t *g = tilegrid_native(layer)) {
        displayio_tilegrid_set_hidden_by_parent(g, hidden);
    } else if (displayio_group_t *sub = displayio_group_native(layer)) {
        displayio_group_set_hidden_by_parent(sub, hidden);
    }
}

static void tell_members_hidden(displayio_group_t *self, bool hidden) {
    size_t len;
    ko_obj_t *items;
    members(self, &len, &items);
    for (size_t i = 0; i < len; i++) {
        set_layer_hidden_by_parent(items[i], hidden);
    }
}

void common_hal_displayio_group_set_hidden(displayio_group_t *self, bool hidden) {
    check_readonly(self);
    if (self->hidden == hidden) {
        return;
    }
    self->hidden = hidden;
    // The members were already told they are hidden when the parent was, so the new flag waits
    // until the parent is shown again.
    if (self->hidden_by_parent) {
        return;
    }
    tell_members_hidden(self, hidden);
}

void displayio_group_set_hidden_by_parent(displayio_group_t *self, bool hidden) {
    if (self->hidden_by_parent == hidden) {
        return;
    }
    self->hidden_by_parent = hidden;
    // The mirror of the check in the public setter: a group hidden by its own flag keeps its
    // members hidden when its parent reappears. Together the two checks keep members hidden while
    // either flag is set.
    if (self->hidden) {
        return;
    }
    tell_members_hidden(self, hidden);
}

uint32_t common_hal_displayio_group_get_scale(displayio_group_t *self) { return self->scale; }

void common_hal_displayio_group_set_scale(displayio_group_t *self, uint32_t scale) {
    check_readonly(self);
    if (self->scale == scale) {
        return;
    }
    displayio_buffer_transform_t *t = &self->absolute_transform;
    // The transform's per-step sizes are kept as multiples of the parent's (never divided to 0).
    int32_t base_dx = t->dx / (int32_t)self->scale;
    int32_t base_dy = t->dy / (int32_t)self->scale;
    int32_t base_scale = t->scale / self->scale;
    // Dividing by the old scale recovers the parent's step: dx 6 at scale 2 gives 3, so a new
    // scale of 4 gives 12.
    t->dx = clamp16(base_dx * (int32_t)scale);
    t->dy = clamp16(base_dy * (int32_t)scale);
    t->scale = (uint16_t)clamp16(base_scale * (int32_t)scale);
    // Stored after the divisions above, which need the old scale.
    self->scale = (uint16_t)scale;
    update_child_transforms(self);
}

int16_t common_hal_displayio_group_get_x(displayio_group_t *self) { return self->x; }
int16_t common_hal_displayio_group_get_y(displayio_group_t *self) { return self->y; }

void common_hal_displayio_group_set_x(displayio_group_t *self, int16_t x) {
    check_readonly(self);
    if (self->x == x) {
        return;
    }
    displayio_buffer_transform_t *t = &self->absolute_transform;
    // Moves the origin by the difference, measured in the parent's step (dx divided by the own
    // scale). With dx 6, scale 2 and x going from 5 to 8, the origin shifts by 3 * 3 = 9. Under a
    // transpose the same move lands on the other axis.
    if (t->transpose_xy) {
        t->y = (uint16_t)(t->y + (t->dy / (int32_t)self->scale) * (x - self->x));
    } else {
        t->x = (uint16_t)(t->x + (t->dx / (int32_t)self->scale) * (x - self->x));
    }
    // Updated only now, because the difference above needs the old position.
    self->x = x;
    update_child_transforms(self);
}

void common_hal_displayio_group_set_y(displayio_group_t *self, int16_t y) {
    check_readonly(self);
    if (self->y == y) {
        return;
    }
    displayio_buffer_transform_t *t = &self->absolute_transform;
    // The counterpart of the x setter: a change in y shifts the transform's y, or its x when the
    // axes are transposed.
    if (t->transpose_xy) {
        t->x = (uint16_t)(t->x + (t->dx / (int32_t)self->scale) * (y - self->y));
    } else {
        t->y = (uint16_t)(t->y + (t->dy / (int32_t)self->scale) * (y - self->y));
    }
    self->y = y;
    update_child_transforms(self);
}

static void add_layer(displayio_group_t *self, ko_obj_t layer) {
    const vectorio_draw_protocol_t *p = draw_protocol(layer);
    if (p != nullptr) {
        ko_obj_t native = p->draw_get_protocol_self(layer);
        // A true result is taken to mean that the layer already belonged to a group.
        if (p->draw_protocol_impl->draw_set_in_group(native, true)) {
            ko_raise_ValueError(KO_ERROR_TEXT("Layer already in a group"));
        }
        p->draw_protocol_impl->draw_update_transform(native, &self->absolute_transform);
        return;
    }
    if (displayio_tilegrid_t *g = tilegrid_native(layer)) {
        // Tested before anything is changed, so a rejected layer keeps its current parent and
        // transform.
        if (g->in_group) {
            ko_raise_ValueError(KO_ERROR_TEXT("Layer already in a group"));
        }
        g->in_group = true;
        displayio_tilegrid_update_transform(g, &self->absolute_transform);
        // The layer may arrive with a state from an earlier parent, so it is told the combined
        // hidden state of its new one.
        displayio_tilegrid_set_hidden_by_parent(g, self->hidden || self->hidden_by_parent);
        return;
    }
    if (displayio_group_t *sub = displayio_group_native(layer)) {
        if (sub->in_group) {
            ko_raise_ValueError(KO_ERROR_TEXT("Layer already in a group"));
        }
        sub->in_group = true;
        // Passes the transform to the whole subtree, even when this group is itself still loose.
        displayio_group_update_transform(sub, &self->absolute_transform);
        displayio_group_set_hidden_by_parent(sub, self->hidden || self->hidden_by_parent);
        return;
    }
    // Reached when the object matches none of the three kinds.
    ko_raise_ValueError(KO_ERROR_TEXT("Layer must be a Group or TileGrid subclass"));
}

static void remove_layer(displayio_group_t *self, ko_obj_t layer) {
    displayio_area_t area;
    bool has_area = false;
    const vectorio_draw_protocol_t *p = draw_protocol(layer);
    if (p != nullptr) {
        ko_obj_t native = p->draw_get_protocol_self(layer);
        // The area is read before detaching, which hands the layer a null transform.
        has_area = p->draw_protocol_impl->draw_get_dirty_area(native, &area);
        p->draw_protocol_impl->draw_set_in_group(native, false);
        p->draw_protocol_impl->draw_update_transform(native, nullptr);
    } else if (displayio_tilegrid_t *g = tilegrid_native(layer)) {
        has_area = displayio_tilegrid_get_previous_area(g, &area);
        g->in_group = false;
        displayio_tilegrid_update_transform(g, nullptr);
    } else if (displayio_group_t *sub = displayio_group_native(layer)) {
        has_area = displayio_group_get_previous_area(sub, &area);
        sub->in_group = false;
        displayio_group_update_transform(sub, nullptr);
    }
    // Without an area there is nothing to repaint, and a removal already pending stays as it is.
    if (!has_area) {
        return;
    }
    // While a removal is pending, dirty_area is live and has to grow to cover both. Otherwise it
    // holds a leftover from an earlier refresh and is overwritten.
    if (self->item_removed) {
        displayio_area_union(&self->dirty_area, &area, &self->dirty_area);
    } else {
        displayio_area_copy(&area, &self->dirty_area);
    }
    self->item_removed = true;
}

void common_hal_displayio_group_insert(displayio_group_t *self, size_t index, ko_obj_t layer) {
    check_readonly(self);
    // Runs before the list is touched, so an object that is refused never becomes a member.
    add_layer(self, layer);
    ko_obj_list_insert(self->members, ko_obj_new_int((ko_int_t)index), layer);
}

size_t common_hal_displayio_group_get_len(displayio_group_t *self) {
    size_t len;
    ko_obj_t *items;
    members(self, &len, &items);
    return len;
}

ko_obj_t common_hal_displayio_group_get(displayio_group_t *self, size_t index) {
    size_t len;
    ko_obj_t *items;
    members(self, &len, &items);
    // The index is used as given, so it must be below the member count.
    return items[index];
}

void common_hal_displayio_group_set(displayio_group_t *self, size_t index, ko_obj_t layer) {
    check_readonly(self);
    // The new layer is attached before the old one is detached, so a refusal leaves the old one in
    // place. Setting a layer to the slot it already occupies is therefore refused too.
    add_layer(self, layer);
    size_t len;
    ko_obj_t *items;
    members(self, &len, &items);
    ko_obj_t old = items[index];
    remove_layer(self, old);
    // Writes straight into the list's storage, so the length and the other positions do not
    // change.
    items[index] = layer;
}

ko_obj_t common_hal_displayio_group_pop(displayio_group_t *self, size_t index) {
    check_readonly(self);
    ko_obj_t layer = common_hal_displayio_group_get(self, index);
    // Detaches the layer and records its area; the list entry itself goes with the pop below.
    remove_layer(self, layer);
    return ko_obj_list_pop_at(self->members, index);
}

ko_int_t common_hal_displayio_group_index(displayio_group_t *self, ko_obj_t layer) {
    size_t len;
    ko_obj_t *items;
    members(self, &len, &items);
    for (size_t i = 0; i < len; i++) {
        // Compares object references, not values, and returns -1 when nothing matches.
        if (items[i] == layer) {
            return (ko_int_t)i;
        }
    }
    return -1;
}

bool displayio_group_get_previous_area(displayio_group_t *self, displayio_area_t *area) {
    // True until something has been written to area; from then on, further rectangles are merged
    // in.
    bool first = true;
    size_t len;
    ko_obj_t *items;
    members(self, &len, &items);
    for (size_t i = 0; i < len; i++) {
        displayio_area_t layer_area;
        bool has = false;
        if (displayio_tilegrid_t *g = tilegrid_native(items[i])) {
            has = displayio_tilegrid_get_previous_area(g, &layer_area);
        } else if (displayio_group_t *sub = displayio_group_native(items[i])) {
            has = displayio_group_get_previous_area(sub, &layer_area);
        } else {
            // Another kind has a rectangle of its own but adds nothing here.
            if (first) {
                // When such a member comes first, it starts area as an empty rectangle and makes
                // the function return true.
                area->x1 = area->x2 = area->y1 = area->y2 = 0;
                first = false;
            }
            continue;
        }
        if (!has) {
            continue;
        }
        if (first) {
            displayio_area_copy(&layer_area, area);
            first = false;
        } else {
            displayio_area_union(area, &layer_area, area);
        }
    }
    // The place left by a removed layer still counts as part of what this group covered.
    if (self->item_removed) {
        if (first) {
            displayio_area_copy(&self->dirty_area, area);
            first = false;
        } else {
            displayio_area_union(area, &self->dirty_area, area);
        }
    }
    // On false, area was never written and must not be read.
    return !first;
}

bool displayio_group_fill_area(displayio_group_t *self, const _displayio_colorspace_t *colorspace,
                               const displayio_area_t *area, uint32_t *mask, uint32_t *buffer) {
    // Checking the own flag is enough here, because a hidden ancestor returns before its walk gets
    // this far.
    if (self->hidden) {
        return false;
    }
    size_t len;
    ko_obj_t *items;
    members(self, &len, &items);
    // Goes from the topmost layer down. The decrement sits in the test because i is unsigned:
    // three members are visited as 2, 1, 0, and an empty group is skipped.
    for (size_t i = len; i-- > 0;) {
        ko_obj_t layer = items[i];
        bool full = false;
        const vectorio_draw_protocol_t *p = draw_protocol(layer);
        if (p != nullptr) {
            full = p->draw_protocol_impl->draw_fill_area(p->draw_get_protocol_self(layer), colorspace, area,
                                                         mask, buffer);
        } else if (displayio_tilegrid_t *g = tilegrid_native(layer)) {
            full = displayio_tilegrid_fill_area(g, colorspace, area, mask, buffer);
        } else if (displayio_group_t *sub = displayio_group_native(layer)) {
            full = displayio_group_fill_area(sub, colorspace, area, mask, buffer);
        }
        // A layer reporting the area as full ends the walk, so the layers beneath are not drawn at
        // all. The result also stops the parent's walk.
        if (full) {
            return true;
        }
    }
    return false;
}

displayio_area_t *displayio_group_get_refresh_areas(displayio_group_t *self, displayio_area_t *tail) {
    if (self->item_removed) {
        // Links the group's own rectangle into the list without copying it, so the group must stay
        // alive and its dirty_area unchanged while the list is in use. New entries go in front,
        // despite the name tail.
        self->dirty_area.next = tail;
        tail = &self->dirty_area;
    }
    size_t len;
    ko_obj_t *items;
    members(self, &len, &items);
    for (size_t i = len; i-- > 0;) {
        ko_obj_t layer = items[i];
        const vectorio_draw_protocol_t *p = draw_protocol(layer);
        if (p != nullptr) {
            tail = p->draw_protocol_impl->draw_get_refresh_areas(p->draw_get_protocol_self(layer), tail);
        } else if (displayio_tilegrid_t *g = tilegrid_native(layer)) {
            // A grid that reports itself as rendered hidden contributes no areas.
            if (!displayio_tilegrid_get_rendered_hidden(g)) {
                tail = displayio_tilegrid_get_refresh_areas(g, tail);
            }
        } else if (displayio_group_t *sub = displayio_group_native(layer)) {
            tail = displayio_group_get_refresh_areas(sub, tail);
        }
    }
    return tail;
}

void displayio_group_finish_refresh(displayio_group_t *self) {
    // Only the flag is cleared. The old rectangle stays behind, and the next removal overwrites
    // it.
    self->item_removed = false;
    size_t len;
    ko_obj_t *items;
    members(self, &len, &items);
    // Visits hidden members as well, so their refresh state is also brought to a close.
    for (size_t i = len; i-- > 0;) {
        ko_obj_t layer = items[i];
        const vectorio_draw_protocol_t *p = draw_protocol(layer);
        if (p != nullptr) {
            p->draw_protocol_impl->draw_finish_refresh(p->draw_get_protocol_self(layer));
        } else if (displayio_tilegrid_t *g = tilegrid_native(layer)) {
            displayio_tilegrid_finish_refresh(g);
        } else if (displayio_group_t *sub = displayio_group_native(layer)) {
            displayio_group_finish_refresh(sub);
        }
    }
}
