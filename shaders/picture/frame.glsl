// The frame: black until the schedule is written.
void mainImage(out vec4 fragColor, in vec2 fragCoord)
{
    fragColor = vec4(col, 1.);
}

void main()
{
    mainImage(gl_FragColor, gl_FragCoord.xy);
}
