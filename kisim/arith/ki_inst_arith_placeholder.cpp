// Arithmetic units arrive here.
