WHICH = "long module"
