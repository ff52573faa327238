// Does not compile: the shader build step must fail on it with the
// translator's message.
[numthreads(1, 1, 1)]
void main(uint3 id : SV_DispatchThreadID) {
    undeclared_name[id.x] = 1.0;
}
