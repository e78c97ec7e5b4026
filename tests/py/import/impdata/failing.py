raise ValueError("failing module")
