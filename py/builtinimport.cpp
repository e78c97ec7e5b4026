// The import machinery: built-in modules, source files and packages found along sys.path,
// relative imports, and registration of loaded modules in sys.modules.
#include <cstring>

#include "py/builtin.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/message.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/malloc.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/persistentcode.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/vfs_hooks.h"
#include "py/vstr.h"

// Resolves a dotted module name one component at a time and returns the first or the last module
// of the chain. ko_builtin___import___default turns relative names into absolute ones and calls
// import_component per component, passing the module found so far as the outer one. That function
// consults sys.modules, the built-ins and the file system, and hands a file or directory to
// load_from_fs, which runs it through do_load. One growable path buffer is shared along this
// chain: the stat helpers leave in it the path that the loader then opens, so nothing may alter it
// in between.
[[noreturn]] static void raise_bare(const ko_obj_type_t *type) { nlr_raise(ko_obj_new_exception(type)); }

[[noreturn]] static void raise_no_module(qstr full_name) {
    ko_raise_msg_varg(&ko_type_ImportError, KO_ERROR_TEXT("no module named '%q'"), full_name);
}

// Paths are built in a growable string, so a long directory or module name is never cut short.
static ko_import_stat_t stat_path(vstr_t *path) { return ko_import_stat(vstr_null_terminated_str(path)); }

// path + ".py", else path + ".kxb"; the buffer keeps whichever exists (or the bare path).
static ko_import_stat_t stat_file_py_or_kxb(vstr_t *path) {
    size_t base_len = path->len;
    vstr_add_str(path, ".py");
    if (stat_path(path) == KO_IMPORT_STAT_FILE) {
        return KO_IMPORT_STAT_FILE;
    }
    path->len = base_len;
    vstr_add_str(path, ".kxb");
    if (stat_path(path) == KO_IMPORT_STAT_FILE) {
        return KO_IMPORT_STAT_FILE;
    }
    path->len = base_len;
    return KO_IMPORT_STAT_NO_EXIST;
}

// For lib/foo the order is the init file inside the directory, then lib/foo.py or lib/foo.kxb,
// then the bare directory. A directory without an init file thus yields to a file of the same
// name. On a DIR result the buffer is back at the directory name; on FILE it carries the suffix.
static ko_import_stat_t stat_module(vstr_t *path) {
    if (stat_path(path) == KO_IMPORT_STAT_DIR) {
        size_t dir_len = path->len;
        vstr_add_str(path, "/__init__");
        ko_import_stat_t init = stat_file_py_or_kxb(path);
        path->len = dir_len;
        if (init == KO_IMPORT_STAT_FILE) {
            return KO_IMPORT_STAT_DIR;
        }
        if (stat_file_py_or_kxb(path) == KO_IMPORT_STAT_FILE) {
            return KO_IMPORT_STAT_FILE;
        }
        return KO_IMPORT_STAT_DIR;
    }
    return stat_file_py_or_kxb(path);
}

namespace {
// Puts the caller's namespaces back when a compiled module's body raises.
struct saved_namespaces_t {
    nlr_jump_callback_node_t node;  // first: the callback receives the node's address
    ko_obj_dict_t *globals;
    ko_obj_dict_t *locals;
};
void restore_namespaces(void *ctx) {
    saved_namespaces_t *s = (saved_namespaces_t *)ctx;
    ko_globals_set(s->globals);
    ko_locals_set(s->locals);
}
}  // namespace

// A compiled file: its raw code is loaded without compiling and run with the module's dict as
// both its globals and its locals.
static void do_load_compiled(ko_obj_t module, qstr file_name) {
    ko_obj_dict_t *globals = ko_obj_module_get_globals(module);
    ko_compiled_module_t cm;
    cm.context = m_new_obj(ko_module_context_t);
    cm.context->base.type = &ko_type_module;
    cm.context->globals = globals;
    ko_raw_code_load_file(file_name, &cm);
    ko_obj_dict_store(KO_OBJ_FROM_PTR(globals), KO_OBJ_NEW_QSTR(KO_QSTR___file__),
                      KO_OBJ_NEW_QSTR(file_name));
    saved_namespaces_t saved;
    saved.globals = ko_globals_get();
    saved.locals = ko_locals_get();
    nlr_push_jump_callback(&saved.node, restore_namespaces);
    ko_globals_set(globals);
    ko_locals_set(globals);
    ko_obj_t module_fun = ko_make_function_from_proto_fun(cm.rc, cm.context, nullptr);
    ko_call_function_0(module_fun);
    nlr_pop_jump_callback(true);
}

static void do_load(ko_obj_t module, vstr_t *path) {
    const char *file_name = vstr_null_terminated_str(path);
    size_t len = path->len;
    if (len >= 4 && strcmp(file_name + len - 4, ".kxb") == 0) {
        do_load_compiled(module, qstr_from_str(file_name));
        return;
    }
    ko_obj_dict_t *globals = ko_obj_module_get_globals(module);
    ko_lexer_t *lex = ko_lexer_new_from_file(qstr_from_str(file_name));
    ko_obj_dict_store(KO_OBJ_FROM_PTR(globals), KO_OBJ_NEW_QSTR(KO_QSTR___file__),
                      KO_OBJ_NEW_QSTR(lex->source_name));
    ko_parse_compile_execute(lex, KO_PARSE_FILE_INPUT, globals, globals);
}

namespace {
// Takes a module that failed to load out of sys.modules again.
struct unregister_t {
    nlr_jump_callback_node_t node;  // first: the callback receives the node's address
    qstr full_name;
};
void unregister_module(void *ctx) {
    unregister_t *u = (unregister_t *)ctx;
    ko_map_lookup(&KO_STATE_VM(ko_loaded_modules_dict).map, KO_OBJ_NEW_QSTR(u->full_name),
                  KO_MAP_LOOKUP_REMOVE_IF_FOUND);
}
}  // namespace

static ko_obj_t load_from_fs(qstr full_name, qstr comp, ko_obj_t outer, vstr_t *path,
                             ko_import_stat_t stat) {
    ko_obj_t module = ko_obj_new_module(full_name);
    unregister_t u;
    u.full_name = full_name;
    // A failure while the module runs must not leave a half-built entry in sys.modules, or a later
    // import would return it. The callback removes the entry when an exception passes through; the
    // pop at the end drops the callback without running it.
    nlr_push_jump_callback(&u.node, unregister_module);
    ko_obj_dict_t *globals = ko_obj_module_get_globals(module);
    if (stat == KO_IMPORT_STAT_DIR) {
        // Taken before /__init__ is appended to the buffer, and set before the init file runs,
        // since relative imports inside that file and lookups of submodules both depend on
        // __path__.
        ko_obj_dict_store(KO_OBJ_FROM_PTR(globals), KO_OBJ_NEW_QSTR(KO_QSTR___path__),
                          ko_obj_new_str(path->buf, path->len));
        vstr_add_str(path, "/__init__");
        if (stat_file_py_or_kxb(path) == KO_IMPORT_STAT_FILE) {
            do_load(module, path);
        }
    } else {
        do_load(module, path);
    }
    gc_collect();
    if (outer != KO_OBJ_NULL) {
        ko_obj_dict_t *outer_globals = ko_obj_module_get_globals(outer);
        // A fixed table takes no new entries, so the submodule becomes an attribute of its parent
        // just when the parent's table is writable.
        if (!outer_globals->map.is_fixed) {
            ko_obj_dict_store(KO_OBJ_FROM_PTR(outer_globals), KO_OBJ_NEW_QSTR(comp), module);
        }
    }
    nlr_pop_jump_callback(false);
    return module;
}

static ko_obj_t import_component(qstr full_name, qstr comp, ko_obj_t outer, vstr_t *path) {
    size_t path_num;
    ko_obj_t *path_items;
    ko_obj_get_array(KO_STATE_VM(sys_mutable)[KO_SYS_MUTABLE_PATH], &path_num, &path_items);
    if (path_num != 0) {
        ko_map_elem_t *elem = ko_map_lookup(&KO_STATE_VM(ko_loaded_modules_dict).map,
                                            KO_OBJ_NEW_QSTR(full_name), KO_MAP_LOOKUP);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    if (outer == KO_OBJ_NULL) {
        ko_obj_t m = ko_module_get_builtin(comp, false);
        if (m != KO_OBJ_NULL) {
            return m;
        }
        for (size_t i = 0; i < path_num; i++) {
            vstr_reset(path);
            size_t entry_len;
            const char *entry = ko_obj_str_get_data(path_items[i], &entry_len);
            // An empty entry adds no slash, so foo is looked up as foo, relative to the current
            // directory, and not as /foo.
            if (entry_len != 0) {
                vstr_add_strn(path, entry, entry_len);
                vstr_add_char(path, '/');
            }
            vstr_add_str(path, qstr_str(comp));
            ko_import_stat_t stat = stat_module(path);
            if (stat != KO_IMPORT_STAT_NO_EXIST) {
                return load_from_fs(full_name, comp, KO_OBJ_NULL, path, stat);
            }
        }
        // Asked again, with true, after sys.path was searched in vain: a module found by this call
        // can be replaced by a file of the same name, one found by the first call cannot.
        m = ko_module_get_builtin(comp, true);
        if (m != KO_OBJ_NULL) {
            return m;
        }
        raise_no_module(full_name);
    }
    ko_obj_dict_t *outer_globals = ko_obj_module_get_globals(outer);
    if (outer_globals->map.is_fixed) {
        const ko_map_elem_t *elem = ko_map_lookup_const(&outer_globals->map, KO_OBJ_NEW_QSTR(comp));
        if (elem != nullptr && ko_obj_is_type(elem->value, &ko_type_module)) {
            return elem->value;
        }
    }
    const ko_map_elem_t *pkg_path =
        ko_map_lookup_const(&outer_globals->map, KO_OBJ_NEW_QSTR(KO_QSTR___path__));
    // A parent without __path__ is not a package, so importing a.b fails here when a is a plain
    // source file.
    if (pkg_path == nullptr) {
        raise_no_module(full_name);
    }
    vstr_reset(path);
    size_t dir_len;
    const char *dir = ko_obj_str_get_data(pkg_path->value, &dir_len);
    vstr_add_strn(path, dir, dir_len);
    vstr_add_char(path, '/');
    vstr_add_str(path, qstr_str(comp));
    ko_import_stat_t stat = stat_module(path);
    if (stat == KO_IMPORT_STAT_NO_EXIST) {
        raise_no_module(full_name);
    }
    return load_from_fs(full_name, comp, outer, path, stat);
}

ko_obj_t ko_builtin___import___default(size_t n_args, const ko_obj_t *args) {
    ko_obj_t fromlist = n_args > 3 ? args[3] : ko_const_none;
    ko_int_t level = n_args > 4 ? ko_obj_get_int(args[4]) : 0;
    if (level < 0) {
        raise_bare(&ko_type_ValueError);
    }
    if (!KO_OBJ_IS_QSTR(args[0]) && !ko_obj_is_type(args[0], &ko_type_str)) {
        raise_bare(&ko_type_TypeError);
    }
    size_t mod_len;
    const char *mod_str = ko_obj_str_get_data(args[0], &mod_len);

    if (level > 0) {
        ko_obj_dict_t *globals;
        if (n_args > 1 && args[1] != ko_const_none) {
            if (!ko_obj_is_dict_or_ordereddict(args[1])) {
                raise_bare(&ko_type_TypeError);
            }
            globals = (ko_obj_dict_t *)KO_OBJ_TO_PTR(args[1]);
        } else {
            globals = ko_globals_get();
        }
        const ko_map_elem_t *name_elem =
            ko_map_lookup_const(&globals->map, KO_OBJ_NEW_QSTR(KO_QSTR___name__));
        size_t this_len = 0;
        const char *this_name = "";
        if (name_elem != nullptr) {
            this_name = ko_obj_str_get_data(name_elem->value, &this_len);
        }
        // A package counts as its own first level. In package a.b, level 1 keeps a.b; in plain
        // module a.b.c, level 2 strips .c and then .b, so the name x becomes a.x.
        if (ko_map_lookup_const(&globals->map, KO_OBJ_NEW_QSTR(KO_QSTR___path__)) != nullptr) {
            level--;
        }
        size_t prefix_len = this_len;
        for (; level > 0; level--) {
            const char *dot = nullptr;
            for (size_t i = prefix_len; i > 0; i--) {
                if (this_name[i - 1] == '.') {
                    dot = this_name + i - 1;
                    break;
                }
            }
            if (dot == nullptr) {
                ko_raise_msg(&ko_type_ImportError, KO_ERROR_TEXT("can't perform relative import"));
            }
            prefix_len = (size_t)(dot - this_name);
        }
        if (prefix_len == 0) {
            ko_raise_msg(&ko_type_ImportError, KO_ERROR_TEXT("can't perform relative import"));
        }
        vstr_t name;
        vstr_init(&name, prefix_len + mod_len + 2);
        vstr_add_strn(&name, this_name, prefix_len);
        if (mod_len != 0) {
            vstr_add_char(&name, '.');
            vstr_add_strn(&name, mod_str, mod_len);
        }
        // Interned text outlives the temporary buffer, so mod_str may point at it after
        // vstr_clear.
        qstr q = qstr_from_strn(name.buf, name.len);
        vstr_clear(&name);
        mod_str = qstr_data(q, &mod_len);
    }

    if (mod_len == 0) {
        raise_bare(&ko_type_ValueError);
    }

    vstr_t path;
    vstr_init(&path, 32);
    ko_obj_t top = KO_OBJ_NULL;
    ko_obj_t module = KO_OBJ_NULL;
    size_t start = 0;
    while (start <= mod_len) {
        size_t end = start;
        while (end < mod_len && mod_str[end] != '.') {
            end++;
        }
        // For a.b.c the full names are a, a.b and a.b.c, with components a, b and c. Parents go
        // first because a submodule is searched for in its parent's __path__.
        qstr full_name = qstr_from_strn(mod_str, end);
        qstr comp = qstr_from_strn(mod_str + start, end - start);
        module = import_component(full_name, comp, module, &path);
        if (top == KO_OBJ_NULL) {
            top = module;
        }
        start = end + 1;
    }
    vstr_clear(&path);
    // The statement import a.b binds a, so without a from list the first module is returned; from
    // a.b import x needs the last one.
    return fromlist == ko_const_none ? top : module;
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ko_builtin___import___obj, 1, 5, ko_builtin___import___default);
