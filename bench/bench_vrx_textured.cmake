# The reference is the Mesa child program (OSMesa: llvmpipe with one thread, and softpipe).
vemo_bench_uses_mesa(${name})
