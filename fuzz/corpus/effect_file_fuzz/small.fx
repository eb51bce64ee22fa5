@parameter vec4 a 4
@sampler cube c 3
@shared
int x;
@vertex v
void main() {}
@fragment f
void main() {}
@technique t v f
