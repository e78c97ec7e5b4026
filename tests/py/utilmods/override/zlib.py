# Never imported: zlib is a regular built-in, found before any file.
SOURCE = "file"
